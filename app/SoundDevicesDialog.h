// "Sound Devices": which of the sound server's inputs (the monitor of every
// output included) and outputs the sound-card sides use. Each list starts
// with the server's default and shows the devices by their descriptions
// (the server's names as tool tips), the default marked; it follows devices
// coming and going while the dialog is open. A chosen device the server no
// longer has stays in the list, marked as not connected.
#pragma once

#include <QDialog>
#include <QSettings>

#include "audio/SoundDevices.h"

class QLabel;
class QListWidget;

class SoundDevicesDialog : public QDialog {
    Q_OBJECT
public:
    // `input` and `output` are the current choice (empty: the default).
    SoundDevicesDialog(SoundDeviceWatcher& watcher, const QString& input, const QString& output,
                     QWidget* parent = nullptr);

    // The choice shown: a device name, or empty for the server's default.
    QString Input() const;
    QString Output() const;
    // Selects the entry of `name` (empty: the default); false when the list
    // has no such entry.
    bool SelectInput(const QString& name);
    bool SelectOutput(const QString& name);

    QListWidget* InputList() const { return m_inputs; }
    QListWidget* OutputList() const { return m_outputs; }
    QLabel* ServerState() const { return m_state; }
    // The line that says when the choice takes effect.
    void SetNote(const QString& text);
    QLabel* Note() const { return m_note; }

    // Remembers the dialog's size for the next time it opens.
    void done(int result) override;

private:
    void Fill();
    static QSettings SizeStore();

    SoundDeviceWatcher& m_watcher;
    QListWidget* m_inputs;
    QListWidget* m_outputs;
    QLabel* m_state;
    QLabel* m_note = nullptr;
};
