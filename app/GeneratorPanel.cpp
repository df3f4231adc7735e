#include "app/GeneratorPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "audio/Engine.h"
#include "generator/GeneratorText.h"
#include "resources/ShellResources.h"

namespace {

constexpr gen::Kind kKinds[] = {gen::Kind::Sine,        gen::Kind::Square,   gen::Kind::Triangle, gen::Kind::Sawtooth,
                                gen::Kind::White,       gen::Kind::Pink,     gen::Kind::Multitone, gen::Kind::Smpte,
                                gen::Kind::Ccif,        gen::Kind::Burst,    gen::Kind::LogSweep, gen::Kind::LinearSweep,
                                gen::Kind::Silence};
const char* const kKindTexts[] = {"Sine", "Square", "Triangle", "Sawtooth", "White noise", "Pink noise",
                                  "Multitone", "IMD SMPTE (60 Hz + 7 kHz, 4:1)", "IMD CCIF (19 kHz + 20 kHz)",
                                  "Tone burst", "Sweep, synchronized logarithmic", "Sweep, linear", "Silence"};
const char* const kChannelTexts[] = {"Left", "Right", "Both", "Both, right inverted"};

QDoubleSpinBox* Number(double lo, double hi, int decimals, const QString& suffix) {
    auto* box = new QDoubleSpinBox;
    box->setRange(lo, hi);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);
    return box;
}

}  // namespace

GeneratorPanel::GeneratorPanel(DuplexEngine& engine, std::unique_ptr<QSettings> store, QWidget* parent)
    : QWidget(parent, Qt::Window), m_engine(engine), m_store(std::move(store)) {
    if (!m_store) m_store = std::make_unique<QSettings>(QStringLiteral("Tessaryn"), res::AppTitle());
    setWindowTitle(tr("Generator"));
    m_kind = new QComboBox;
    for (const char* text : kKindTexts) m_kind->addItem(tr(text));
    m_frequency = Number(0.01, 100000, 2, tr(" Hz"));
    m_frequency2 = Number(0.01, 100000, 2, tr(" Hz"));
    m_level = Number(gen::kMinLevelDb, 10, 2, tr(" dBFS"));
    m_level->setSingleStep(0.01);
    m_channels = new QComboBox;
    for (const char* text : kChannelTexts) m_channels->addItem(tr(text));
    m_duty = Number(1, 99, 1, tr(" %"));
    m_bandLimited = new QCheckBox(tr("Band-limited (harmonics below Nyquist only)"));
    m_on = new QSpinBox;
    m_on->setRange(1, 1000000);
    m_off = new QSpinBox;
    m_off->setRange(0, 1000000);
    m_hann = new QCheckBox(tr("Hann-shaped"));
    m_seconds = Number(0.01, 3600, 2, tr(" s"));
    m_tones = new QLineEdit;
    m_tones->setPlaceholderText(QStringLiteral("100@-20;1000@-20;10000@-26"));
    m_dither = new QCheckBox(tr("TPDF dither, 1 LSB"));
    m_startStop = new QPushButton(tr("Start"));
    m_state = new QLabel;
    m_state->setWordWrap(true);

    // Names for tests and accessibility.
    const std::pair<QWidget*, const char*> names[] = {
        {m_kind, "signal"}, {m_frequency, "frequency"}, {m_frequency2, "sweepEnd"}, {m_seconds, "sweepSeconds"},
        {m_level, "level"}, {m_channels, "channels"}, {m_duty, "duty"}, {m_bandLimited, "bandLimited"},
        {m_on, "cyclesOn"}, {m_off, "cyclesOff"}, {m_hann, "hann"}, {m_tones, "tones"}, {m_dither, "dither"},
        {m_startStop, "startStop"}, {m_state, "state"}};
    for (const auto& [widget, name] : names) widget->setObjectName(QLatin1String(name));

    auto* form = new QFormLayout;
    form->addRow(tr("Signal:"), m_kind);
    form->addRow(tr("Frequency:"), m_frequency);
    form->addRow(tr("Sweep end:"), m_frequency2);
    form->addRow(tr("Sweep length:"), m_seconds);
    form->addRow(tr("Level:"), m_level);
    form->addRow(tr("Channels:"), m_channels);
    form->addRow(tr("Duty cycle:"), m_duty);
    form->addRow(QString(), m_bandLimited);
    form->addRow(tr("Cycles on:"), m_on);
    form->addRow(tr("Cycles off:"), m_off);
    form->addRow(QString(), m_hann);
    form->addRow(tr("Tones (Hz@dBFS;...):"), m_tones);
    form->addRow(QString(), m_dither);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_startStop);
    layout->addWidget(m_state);

    Load();
    UpdateEnabled();
    UpdateState();
    connect(m_startStop, &QPushButton::clicked, this, &GeneratorPanel::StartStop);
    for (QComboBox* box : {m_kind, m_channels})
        connect(box, &QComboBox::currentIndexChanged, this, &GeneratorPanel::OnChanged);
    for (QDoubleSpinBox* box : {m_frequency, m_frequency2, m_level, m_duty, m_seconds})
        connect(box, &QDoubleSpinBox::valueChanged, this, &GeneratorPanel::OnChanged);
    for (QSpinBox* box : {m_on, m_off}) connect(box, &QSpinBox::valueChanged, this, &GeneratorPanel::OnChanged);
    for (QCheckBox* box : {m_bandLimited, m_hann, m_dither})
        connect(box, &QCheckBox::toggled, this, &GeneratorPanel::OnChanged);
    connect(m_tones, &QLineEdit::editingFinished, this, &GeneratorPanel::OnChanged);
    // The generator stops itself at a sweep's end and after Stop's ramp.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &GeneratorPanel::UpdateState);
}

GeneratorPanel::~GeneratorPanel() {
    if (m_engine.GetOutputSource() == &m_output) m_engine.SetOutputSource(nullptr);
}

gen::Settings GeneratorPanel::Settings() const {
    gen::Settings s;
    s.kind = kKinds[std::max(0, m_kind->currentIndex())];
    s.frequency = m_frequency->value();
    s.frequency2 = m_frequency2->value();
    s.levelDb = m_level->value();
    s.scaleToLevel = true;
    s.channels = gen::Channels(std::max(0, m_channels->currentIndex()));
    s.dutyPercent = m_duty->value();
    s.bandLimited = m_bandLimited->isChecked();
    s.burstOn = m_on->value();
    s.burstOff = m_off->value();
    s.burstHann = m_hann->isChecked();
    s.sweepSeconds = m_seconds->value();
    s.dither = m_dither->isChecked();
    gen::Settings parsed;
    std::string why;
    if (gen::ParseGeneratorText("multitone:tones=" + m_tones->text().toStdString(), parsed, &why))
        s.tones = parsed.tones;
    return s;
}

void GeneratorPanel::StartStop() {
    gen::Generator& g = m_output.Generator();
    if (g.Active()) {
        g.Stop();
        m_poll.start();
        UpdateState();
        return;
    }
    m_error.clear();
    if (!m_engine.FormatApplied()) {
        m_error = tr("Set the sound format first: the generator plays in it.");
    } else {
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
    if (!playing) m_poll.stop();
}

void GeneratorPanel::UpdateEnabled() {
    const gen::Kind k = kKinds[std::max(0, m_kind->currentIndex())];
    const bool tone = k == gen::Kind::Sine || k == gen::Kind::Square || k == gen::Kind::Triangle ||
                      k == gen::Kind::Sawtooth || k == gen::Kind::Burst;
    const bool sweep = k == gen::Kind::LogSweep || k == gen::Kind::LinearSweep;
    m_frequency->setEnabled(tone || sweep);
    m_frequency2->setEnabled(sweep);
    m_seconds->setEnabled(sweep);
    m_level->setEnabled(k != gen::Kind::Silence);
    m_duty->setEnabled(k == gen::Kind::Square);
    m_bandLimited->setEnabled(k == gen::Kind::Square);
    m_on->setEnabled(k == gen::Kind::Burst);
    m_off->setEnabled(k == gen::Kind::Burst);
    m_hann->setEnabled(k == gen::Kind::Burst);
    m_tones->setEnabled(k == gen::Kind::Multitone);
}

void GeneratorPanel::OnChanged() {
    if (m_loading) return;
    UpdateEnabled();
    Save();
    gen::Generator& g = m_output.Generator();
    if (!g.Active()) return;
    // Frequency, level and channels follow at once; the rest from the next Start.
    const gen::Settings s = Settings();
    std::string why;
    if (s.frequency != g.Config().frequency) why = g.SetFrequency(s.frequency);
    if (why.empty() && s.levelDb != g.Config().levelDb) why = g.SetLevel(s.levelDb);
    g.SetChannels(s.channels);
    m_error = QString::fromStdString(why);
    UpdateState();
}

void GeneratorPanel::Load() {
    m_loading = true;
    QSettings& st = *m_store;
    const gen::Settings d;
    st.beginGroup(QStringLiteral("Generator"));
    const int kind = st.value(QStringLiteral("Signal"), 0).toInt();
    m_kind->setCurrentIndex(kind >= 0 && kind < int(std::size(kKinds)) ? kind : 0);
    m_frequency->setValue(st.value(QStringLiteral("Frequency"), d.frequency).toDouble());
    m_frequency2->setValue(st.value(QStringLiteral("SweepEnd"), d.frequency2).toDouble());
    m_seconds->setValue(st.value(QStringLiteral("SweepSeconds"), d.sweepSeconds).toDouble());
    m_level->setValue(st.value(QStringLiteral("Level"), d.levelDb).toDouble());
    const int channels = st.value(QStringLiteral("Channels"), int(d.channels)).toInt();
    m_channels->setCurrentIndex(channels >= 0 && channels < 4 ? channels : int(d.channels));
    m_duty->setValue(st.value(QStringLiteral("Duty"), d.dutyPercent).toDouble());
    m_bandLimited->setChecked(st.value(QStringLiteral("BandLimited"), d.bandLimited).toBool());
    m_on->setValue(st.value(QStringLiteral("CyclesOn"), d.burstOn).toInt());
    m_off->setValue(st.value(QStringLiteral("CyclesOff"), d.burstOff).toInt());
    m_hann->setChecked(st.value(QStringLiteral("Hann"), d.burstHann).toBool());
    m_tones->setText(st.value(QStringLiteral("Tones"), QStringLiteral("100@-20;1000@-20;10000@-26")).toString());
    m_dither->setChecked(st.value(QStringLiteral("Dither"), d.dither).toBool());
    st.endGroup();
    m_loading = false;
}

void GeneratorPanel::Save() const {
    QSettings& st = *m_store;
    st.beginGroup(QStringLiteral("Generator"));
    st.setValue(QStringLiteral("Signal"), m_kind->currentIndex());
    st.setValue(QStringLiteral("Frequency"), m_frequency->value());
    st.setValue(QStringLiteral("SweepEnd"), m_frequency2->value());
    st.setValue(QStringLiteral("SweepSeconds"), m_seconds->value());
    st.setValue(QStringLiteral("Level"), m_level->value());
    st.setValue(QStringLiteral("Channels"), m_channels->currentIndex());
    st.setValue(QStringLiteral("Duty"), m_duty->value());
    st.setValue(QStringLiteral("BandLimited"), m_bandLimited->isChecked());
    st.setValue(QStringLiteral("CyclesOn"), m_on->value());
    st.setValue(QStringLiteral("CyclesOff"), m_off->value());
    st.setValue(QStringLiteral("Hann"), m_hann->isChecked());
    st.setValue(QStringLiteral("Tones"), m_tones->text());
    st.setValue(QStringLiteral("Dither"), m_dither->isChecked());
    st.endGroup();
}
