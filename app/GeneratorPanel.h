// View > Generator: a small window to play the signal generator on the
// output instead of the monitor of the input. Signal, frequency, level,
// channels, duty cycle, band limit, burst cycles and window, sweep range
// and length, multitone list, dither; Start / Stop with the state shown.
// The settings are rows of a settings table (analyzer/GeneratorSettings.h),
// from which the controls are made, and are remembered (group "Generator").
//
// While playing, a change of frequency is phase-continuous, a change of
// level ramps over 10 ms and a change of channels applies at once; other
// changes apply from the next Start. The generator plays only while the
// scope acquires (its blocks go out where the monitor's would); Stop ramps
// out over 5 ms, then the monitor resumes.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

#include "analyzer/GeneratorSettings.h"
#include "app/GeneratorScript.h"

class DuplexEngine;
class QLabel;
class QPushButton;
class QSettings;

namespace analyzer {
template <class R>
class TablePanel;
}

class GeneratorPanel : public QWidget {
    Q_OBJECT
public:
    // `store`: where the settings are kept (default: the program's).
    GeneratorPanel(DuplexEngine& engine, std::unique_ptr<QSettings> store = nullptr, QWidget* parent = nullptr);
    ~GeneratorPanel() override;

    // The settings the controls show.
    gen::Settings Settings() const;
    bool Playing() const { return m_output.Generator().Active(); }
    // Start / Stop, as the button does.
    void StartStop();
    QString StateText() const;
    QPushButton* StartStopButton() const { return m_startStop; }

    const analyzer::GeneratorPanelSettings& PanelSettings() const { return m_settings; }

private:
    // Takes the settings the user set: shown, saved and, while playing,
    // followed where they can be.
    void Apply(const analyzer::GeneratorPanelSettings& s);
    void UpdateState();

    DuplexEngine& m_engine;
    std::unique_ptr<QSettings> m_store;
    mutable GeneratorOutput m_output;
    QString m_error;
    QTimer m_poll;
    analyzer::GeneratorPanelSettings m_settings;

    analyzer::TablePanel<analyzer::GeneratorPanelSettings>* m_controls;
    QPushButton* m_startStop;
    QLabel* m_state;
};
