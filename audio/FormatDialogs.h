// The "Sound Format" dialog (template 139) and the "Warning!!" dialog shown
// once the streams run (template 155).
#pragma once

#include <QDialog>
#include <memory>

class Form;

// Three radio groups: rate (11025, 22050, 44100 Hz), channels (Mono, Stereo),
// bits (8, 16). The members are the selected indexes, -1 for none; the
// caller fills them before showing the dialog and reads them after OK.
// There is no Cancel button: closing the dialog or Escape cancels it.
class CSoundFormatDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSoundFormatDlg(QWidget* parent = nullptr);
    ~CSoundFormatDlg() override;

    int m_stereoRadio = -1;
    int m_widthRadio = -1;
    int m_rateRadio = -1;

    Form& GetForm() { return *m_form; }
    // The selection shows in the radio buttons as soon as the dialog is
    // shown; OK reads it back before closing.
    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    bool Exchange(bool save);
    std::unique_ptr<Form> m_form;
};

// Shows the format in force: rate in Hz, bits per sample, "Mono" or "Stereo".
class CFormatLockedDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFormatLockedDlg(QWidget* parent = nullptr);
    ~CFormatLockedDlg() override;

    int m_bitsValue = 0;
    int m_rateHz = 0;
    QString m_channelText;

    Form& GetForm() { return *m_form; }
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Form> m_form;
};
