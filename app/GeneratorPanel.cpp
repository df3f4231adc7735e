/*
 * A settings table drives the generator window, and every edit goes through Apply. StartStop
 * either configures the output source at the engine's current format and hands it to the engine,
 * or asks the generator to stop. A 100 ms timer then refreshes the button and state text until the
 * generator is no longer active.
 */
#include "app/GeneratorPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "app/AnalyzerPanel.h"
#include "audio/Engine.h"
#include "resources/ShellResources.h"

GeneratorPanel::GeneratorPanel(DuplexEngine& engine, std::unique_ptr<QSettings> store, QWidget* parent)
    : QWidget(parent, Qt::Window), m_engine(engine), m_store(std::move(store)) {
    if (!m_store) m_store = std::make_unique<QSettings>(QStringLiteral("Tessaryn"), res::AppTitle());
    setWindowTitle(tr("Generator"));
    m_settings.Load(*m_store);
    using analyzer::GeneratorRow;
    m_controls = new analyzer::TablePanel<analyzer::GeneratorPanelSettings>(
        analyzer::GeneratorSettingRows(), [](const GeneratorRow&) { return true; },
        [this](const GeneratorRow& row, double value) { Apply(analyzer::SetFromControl(m_settings, row, value)); });
    m_controls->OnTextChanged([this](const GeneratorRow& row, const QString& text) {
        // A copy is edited rather than m_settings, so Apply's comparison can tell whether the text
        // changed anything.
        analyzer::GeneratorPanelSettings next = m_settings;
        row.field.setText(next, text);
        Apply(next);
    });
    m_controls->Show(m_settings);
    m_startStop = new QPushButton(tr("Start"));
    m_state = new QLabel;
    m_state->setWordWrap(true);
    m_startStop->setObjectName(QStringLiteral("startStop"));
    m_state->setObjectName(QStringLiteral("state"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_controls);
    layout->addWidget(m_startStop);
    layout->addWidget(m_state);

    UpdateState();
    connect(m_startStop, &QPushButton::clicked, this, &GeneratorPanel::StartStop);
    // The generator stops itself at a sweep's end and after Stop's ramp.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &GeneratorPanel::UpdateState);
}

GeneratorPanel::~GeneratorPanel() {
    // Detaches only while the engine still plays this panel's output, so the engine is not left
    // holding a destroyed member; any other source set since is left alone.
    if (m_engine.GetOutputSource() == &m_output) m_engine.SetOutputSource(nullptr);
}

gen::Settings GeneratorPanel::Settings() const { return m_settings.ToGenerator(); }

void GeneratorPanel::StartStop() {
    gen::Generator& g = m_output.Generator();
    if (g.Active()) {
        // Playing need not end at once here, so the timer keeps polling until Active turns false.
        g.Stop();
        m_poll.start();
        UpdateState();
        return;
    }
    m_error.clear();
    if (!m_engine.FormatApplied()) {
        m_error = tr("Set the sound format first: the generator plays in it.");
    } else {
        // A refusal leaves the engine's output source untouched and shows the reason instead.
        m_error = m_output.Configure(Settings(), m_engine.Format());
        if (m_error.isEmpty()) {
            m_engine.SetOutputSource(&m_output);
            g.Start();
            m_poll.start();
        }
    }
    UpdateState();
}

QString GeneratorPanel::StateText() const {
    if (!m_error.isEmpty()) return m_error;
    if (!m_output.Generator().Active())
        return m_output.Generator().Finished() ? tr("Stopped: the sweep has ended.") : tr("Stopped.");
    return tr("Playing instead of the monitor while the scope runs.");
}

void GeneratorPanel::UpdateState() {
    const bool playing = Playing();
    m_startStop->setText(playing ? tr("Stop") : tr("Start"));
    m_state->setText(StateText());
    // The timer stops itself once playing ends, whether through Stop or through a sweep's end.
    if (!playing) m_poll.stop();
}

void GeneratorPanel::Apply(const analyzer::GeneratorPanelSettings& next) {
    if (next == m_settings) return;
    m_settings = next;
    m_controls->Show(m_settings);
    m_settings.Save(*m_store);
    gen::Generator& g = m_output.Generator();
    if (!g.Active()) return;
    // Frequency, level and channels follow at once; the rest from the next Start.
    const gen::Settings s = Settings();
    std::string why;
    // The level is set only if the frequency was accepted. The first refusal becomes the shown
    // error, and an empty reason clears an earlier one.
    if (s.frequency != g.Config().frequency) why = g.SetFrequency(s.frequency);
    if (why.empty() && s.levelDb != g.Config().levelDb) why = g.SetLevel(s.levelDb);
    g.SetChannels(s.channels);
    m_error = QString::fromStdString(why);
    UpdateState();
}
