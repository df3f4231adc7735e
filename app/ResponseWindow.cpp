/*
 * Runs and shows loopback response measurements in a window: a side panel holds the sweep
 * settings, the run controls, the kept measurements and the display choices, and a plot area draws
 * one of four pages. Start checks the settings, takes the sound card when measuring through it,
 * and runs resp::RunMeasurement on a worker thread. Progress and the verdict come back to the GUI
 * thread as queued calls; in the simulated case the worker also waits on a condition variable
 * until the window acknowledges each step. Finished joins the worker, gives the card back, and
 * either shows why nothing was kept or stores the measurement as an Entry with its curves and
 * noise spectrum computed. View settings (smoothing, normalisation, difference, per-page zoom,
 * cursor) only change state and call Redraw; DrawPage rebuilds the plots on each paint and records
 * their layout so mouse positions map back to plot values.
 */
#include "app/ResponseWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/ResponseLive.h"
#include "app/ResponseReport.h"
#include "platform/OutputFile.h"
#include "platform/QPainterSurface.h"
#include "platform/SvgDrawing.h"
#include "response/Exports.h"
#include "response/MeasurementFile.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Label for a run stage, used in the progress bar's format and the ProgressChanged signal; a value
// outside the enum falls through to the empty string.
const char* StageName(resp::RunStage s) {
    switch (s) {
    case resp::RunStage::LeadIn: return "lead-in";
    case resp::RunStage::Sweep: return "sweep";
    case resp::RunStage::Tail: return "tail";
    case resp::RunStage::Analysis: return "analysis";
    }
    return "";
}

// What a spoiled run's reason asks the user to check.
QString VerdictFor(const std::string& why) {
    const QString reason = QString::fromStdString(why);
    QString check;
    // The tests run in order and the first match wins, so "delay moved" is classed as held-up
    // streams and "timing marker" as differing clocks before the plain "delay" test is reached; a
    // reason such as "input clips" gets the advice to lower the level.
    if (why.find("clips") != std::string::npos)
        check = QStringLiteral("Lower the sweep's level, or the gain before the input.");
    else if (why.find("no sweep") != std::string::npos)
        check = QStringLiteral("Check the cable from the output to the input and the devices chosen.");
    else if (why.find("overlap") != std::string::npos)
        check = QStringLiteral("Choose a longer sweep.");
    else if (why.find("gap(s) or lost block(s)") != std::string::npos || why.find("delay moved") != std::string::npos ||
             why.find("fell silent") != std::string::npos)
        check = QStringLiteral("Something held up the sound streams: close what loads the system and measure again.");
    else if (why.find("clocks") != std::string::npos || why.find("timing marker") != std::string::npos)
        check = QStringLiteral("The output's and the input's clocks differ: use one sound card for both.");
    else if (why.find("delay") != std::string::npos)
        check = QStringLiteral("The device delays more than the capture allows: check what lies between output and input.");
    else
        check = QStringLiteral("Check the settings.");
    return QStringLiteral("Spoiled run, nothing was kept: %1. %2").arg(reason, check);
}

// A run through the card that could not go on (no server, a device gone).
QString FailureFor(const std::string& why) {
    // Used by Finished only for a Failed verdict through the sound card; every other spoiled
    // reason goes through VerdictFor.
    return QStringLiteral("Could not measure: %1. Check that the sound server runs and that the devices chosen are "
                          "connected.")
        .arg(QString::fromStdString(why));
}

// The second line of a list item, e.g. f1 20, f2 20000, 262144 samples, -12 dBFS, 1 average gives
// "20-20000 Hz, 262144 samples, -12.0 dBFS, 1x".
QString SettingsText(const resp::Measurement& m) {
    return QStringLiteral("%1-%2 Hz, %3 samples, %4 dBFS, %5x")
        .arg(m.f1, 0, 'f', 0)
        .arg(m.f2, 0, 'f', 0)
        .arg(qlonglong(m.lengthSamples))
        .arg(m.levelDb, 0, 'f', 1)
        .arg(m.averages);
}

// The size is passed explicitly so zero bytes inside binary data (a WAV file, a saved measurement)
// are kept instead of ending the array.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Writes through an OutputFile: complete or not at all.
bool WriteOutput(const QString& path, const std::function<bool(QIODevice&, QString*)>& write, QString* error) {
    // Commit is reached only when the write callback succeeded; Open and Commit fill `error`
    // themselves, while a failed write has its reason prefixed with the path.
    OutputFile file(path);
    if (!file.Open(error)) return false;
    QString why;
    if (!write(*file.Device(), &why)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return file.Commit(error);
}

bool WriteBytes(QIODevice& d, const QByteArray& b, QString* why) {
    // A short write counts as a failure, and the device's error string becomes the reason.
    if (d.write(b) == b.size()) return true;
    *why = d.errorString();
    return false;
}

}  // namespace

// ---- ResponsePlotView ------------------------------------------------------------

ResponsePlotView::ResponsePlotView(QWidget* parent) : QWidget(parent) {
    // Move events then arrive without a button held, which the cursor readout needs.
    setMouseTracking(true);
    setMinimumSize(ResponseWindow::MinimumPlotSize());
    // The whole widget is covered by the image on every paint, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ResponsePlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QTransform t = painter.deviceTransform();
    // The ratio is the larger of the screen's pixel ratio and the painter's own scale (hypot of
    // m11 and m12 is the x-axis scale even under rotation), kept within 1 to 8; on a 2x screen a
    // 500-pixel-wide view gets a 1000-pixel image.
    m_ratio = std::clamp(std::max(devicePixelRatioF(), std::hypot(t.m11(), t.m12())), 1.0, 8.0);
    const int w = int(std::lround(width() * m_ratio)), h = int(std::lround(height() * m_ratio));
    QImage image(w, h, QImage::Format_RGB32);
    {
        // The inner scope ends the image's painter before the image is handed to the widget's
        // painter.
        QPainter p(&image);
        QPainterSurface dc(p);
        // The callback draws in device pixels and gets the ratio to scale line widths and text.
        if (draw) draw(dc, w, h, m_ratio);
    }
    // With the ratio set, drawing at the origin maps the device-resolution image back onto the
    // widget's logical size.
    image.setDevicePixelRatio(m_ratio);
    painter.drawImage(QPointF(0, 0), image);
}

void ResponsePlotView::mousePressEvent(QMouseEvent* e) {
    // Kinds passed on: 0 press, 1 move, 2 release, 3 leave, 4 double click. Positions are scaled
    // into device pixels, the space in which DrawPage laid out the plots Mouse tests against.
    if (mouse && e->button() == Qt::LeftButton) mouse(0, e->position() * m_ratio);
}
void ResponsePlotView::mouseMoveEvent(QMouseEvent* e) {
    if (mouse) mouse(1, e->position() * m_ratio);
}
void ResponsePlotView::mouseReleaseEvent(QMouseEvent* e) {
    if (mouse && e->button() == Qt::LeftButton) mouse(2, e->position() * m_ratio);
}
void ResponsePlotView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (mouse) mouse(4, e->position() * m_ratio);
}
void ResponsePlotView::leaveEvent(QEvent*) {
    // Leaving sends kind 3 with an off-widget point; Mouse then clears the cursor.
    if (mouse) mouse(3, QPointF(-1, -1));
}

// ---- ResponseWindow --------------------------------------------------------------

ResponseWindow::ResponseWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Response"));
    BuildUi();
    BuildMenu();
}

ResponseWindow::~ResponseWindow() {
    // The worker captures `this`, so it is stopped and joined before any member it uses is
    // destroyed; the card is given back only after the run has ended.
    StopWorker();
    GiveCardBack();
}

// Only acts while a worker thread exists. m_closing is set under the mutex so a worker waiting for
// an acknowledgement sees it once woken; m_cancel makes either progress callback return false so
// the run stops before join waits for the thread.
void ResponseWindow::StopWorker() {
    if (!m_worker.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_cancel = true;
    m_acked.notify_all();
    m_worker.join();
}

void ResponseWindow::BuildUi() {
    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->addWidget(BuildSweepBox());
    BuildRunControls(sideLayout);
    sideLayout->addWidget(BuildOverlayBox());
    sideLayout->addWidget(BuildShownBox());
    sideLayout->addStretch(1);
    QWidget* right = BuildPlotSide();

    auto* split = new QSplitter;
    split->addWidget(side);
    split->addWidget(right);
    // The plot side takes the extra width when the window grows.
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    resize(1100, 720);
    // Called last because it reads m_through and enables m_device, m_cardDevices and
    // m_chooseDevices, which must all exist by now.
    UpdateCardDevices();
}

// The sweep's settings and what is measured.
QGroupBox* ResponseWindow::BuildSweepBox() {
    auto* sweep = new QGroupBox(QStringLiteral("Sweep"));
    auto* form = new QFormLayout(sweep);
    m_f1 = new QDoubleSpinBox;
    m_f1->setRange(1, 1000);
    m_f1->setValue(20);
    m_f1->setSuffix(QStringLiteral(" Hz"));
    m_f2 = new QDoubleSpinBox;
    m_f2->setRange(100, 96000);
    m_f2->setDecimals(0);
    m_f2->setValue(20000);
    m_f2->setSuffix(QStringLiteral(" Hz"));
    m_length = new QComboBox;
    // Lengths 2^16 to 2^20; index 2 selects 2^18, 262144 samples. The item data holds the sample
    // count Settings reads.
    for (int p = 16; p <= 20; ++p) m_length->addItem(QStringLiteral("2^%1 samples").arg(p), 1 << p);
    m_length->setCurrentIndex(2);
    m_level = new QDoubleSpinBox;
    m_level->setRange(-60, 0);
    m_level->setValue(-12);
    m_level->setSuffix(QStringLiteral(" dBFS"));
    m_averages = new QSpinBox;
    m_averages->setRange(1, 64);
    m_reference = new QComboBox;
    // The order none, left, right becomes -1, 0, 1 through currentIndex() - 1 in Settings.
    m_reference->addItems({QStringLiteral("none"), QStringLiteral("left"), QStringLiteral("right")});
    m_reference->setToolTip(QStringLiteral("The input wired straight from the output: the other input's response is "
                                           "taken relative to it (the device's channel=, the other input the loopback)"));
    m_device = new QLineEdit(QStringLiteral("delay=123.37,highpass=40,peak=1000:2:6,a2=0.01,a3=0.003,noise=-100"));
    m_device->setToolTip(QStringLiteral("The simulated device: delay=, peak=F:Q:DB, lowshelf=, highshelf=, "
                                        "highpass=F[:Q], lowpass=F[:Q], gain=DB, a2=, a3=, noise=DBFS, invert, "
                                        "ppm=, drop=FRAME[:FRAMES], gap=FRAME[:FRAMES], mute=FRAME[:FRAMES], channel=left|right"));
    m_through = new QComboBox;
    m_through->addItems({QStringLiteral("the simulated device"), QStringLiteral("the sound card")});
    m_through->setToolTip(QStringLiteral("The sound card: the sweep played on its output (both channels) and both "
                                         "inputs recorded; the scope pauses for the run"));
    m_cardDevices = new QLabel;
    m_cardDevices->setWordWrap(true);
    m_chooseDevices = new QPushButton(QStringLiteral("Devices..."));
    // Switching between the simulated device and the card changes which controls are enabled.
    connect(m_through, &QComboBox::currentIndexChanged, this, [this] { UpdateCardDevices(); });
    connect(m_chooseDevices, &QPushButton::clicked, this, [this] {
        // The chooser is optional; the label is refreshed either way so it shows the devices now
        // chosen.
        if (m_card.choose) m_card.choose(this);
        UpdateCardDevices();
    });
    form->addRow(QStringLiteral("From"), m_f1);
    form->addRow(QStringLiteral("To"), m_f2);
    form->addRow(QStringLiteral("Length"), m_length);
    form->addRow(QStringLiteral("Level"), m_level);
    form->addRow(QStringLiteral("Averages"), m_averages);
    form->addRow(QStringLiteral("Reference"), m_reference);
    form->addRow(QStringLiteral("Measure"), m_through);
    form->addRow(QStringLiteral("Device"), m_device);
    form->addRow(QStringLiteral("Sound card"), m_cardDevices);
    form->addRow(QString(), m_chooseDevices);
    return sweep;
}

// Start, Cancel, the progress and the verdict.
void ResponseWindow::BuildRunControls(QVBoxLayout* sideLayout) {
    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("Start"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Enabled only while a run is going; Start and Finished toggle it together with Start.
    m_cancelButton->setEnabled(false);
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancelButton);
    sideLayout->addLayout(buttons);
    m_progress = new QProgressBar;
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%p%"));
    sideLayout->addWidget(m_progress);
    m_verdict = new QLabel(QStringLiteral("No measurement yet: Start plays the sweep through the device."));
    m_verdict->setWordWrap(true);
    sideLayout->addWidget(m_verdict);
    connect(m_start, &QPushButton::clicked, this, [this] { Start(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
}

// The measurements kept: the list, Remove, normalise, difference.
QGroupBox* ResponseWindow::BuildOverlayBox() {
    auto* overlays = new QGroupBox(QStringLiteral("Measurements"));
    auto* ol = new QVBoxLayout(overlays);
    m_list = new QListWidget;
    m_list->setMinimumHeight(120);
    ol->addWidget(m_list);
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        // RefreshList rebuilds the items with this list's signals blocked, and the check against
        // the entry's state lets only a real change of the box call SetShown, which rebuilds the
        // list again.
        if (row >= 0 && row < Count() && m_entries[size_t(row)]->shown != (item->checkState() == Qt::Checked))
            SetShown(row, item->checkState() == Qt::Checked);
    });
    m_remove = new QPushButton(QStringLiteral("Remove"));
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // Selected falls back to the last entry when no row is current; with no entries it is -1
        // and nothing is removed.
        if (Selected() >= 0) Remove(Selected());
    });
    ol->addWidget(m_remove);
    auto* norm = new QHBoxLayout;
    m_normaliseBox = new QCheckBox(QStringLiteral("0 dB at"));
    m_normaliseAt = new QDoubleSpinBox;
    m_normaliseAt->setRange(1, 96000);
    m_normaliseAt->setDecimals(0);
    m_normaliseAt->setValue(1000);
    m_normaliseAt->setSuffix(QStringLiteral(" Hz"));
    norm->addWidget(m_normaliseBox);
    norm->addWidget(m_normaliseAt);
    ol->addLayout(norm);
    // Both the box and the frequency pass the complete pair, so either change redraws with the
    // current values.
    auto normalise = [this] { SetNormalise(m_normaliseBox->isChecked(), m_normaliseAt->value()); };
    connect(m_normaliseBox, &QCheckBox::toggled, this, normalise);
    connect(m_normaliseAt, &QDoubleSpinBox::valueChanged, this, normalise);
    auto* diff = new QHBoxLayout;
    m_diffBox = new QCheckBox(QStringLiteral("Difference"));
    m_diffABox = new QComboBox;
    m_diffBBox = new QComboBox;
    diff->addWidget(m_diffBox);
    diff->addWidget(m_diffABox);
    diff->addWidget(new QLabel(QStringLiteral("-")));
    diff->addWidget(m_diffBBox);
    ol->addLayout(diff);
    auto difference = [this] { SetDifference(m_diffBox->isChecked(), m_diffABox->currentIndex(), m_diffBBox->currentIndex()); };
    connect(m_diffBox, &QCheckBox::toggled, this, difference);
    // `activated` fires only on a user's choice, so the clearing and refilling in RefreshList does
    // not overwrite m_diffA and m_diffB.
    connect(m_diffABox, &QComboBox::activated, this, difference);
    connect(m_diffBBox, &QComboBox::activated, this, difference);
    return overlays;
}

// What the plots show: smoothing, phase form, distortion unit, harmonics, zoom.
QGroupBox* ResponseWindow::BuildShownBox() {
    auto* view = new QGroupBox(QStringLiteral("Shown"));
    auto* vf = new QFormLayout(view);
    m_smoothing = new QComboBox;
    // The item text is "variable" for that kind and the smoothing's name otherwise; the data is
    // its key, which the change handler turns back into a Smoothing.
    for (const resp::Smoothing& s : resp::Smoothing::Choices())
        m_smoothing->addItem(s.kind == resp::Smoothing::Kind::Variable ? QStringLiteral("variable")
                                                                       : QString::fromStdString(s.Name()),
                             QString::fromStdString(s.Key()));
    // Shows the smoothing already held in m_smooth.
    m_smoothing->setCurrentIndex(m_smoothing->findData(QString::fromStdString(m_smooth.Key())));
    connect(m_smoothing, &QComboBox::currentIndexChanged, this, [this] {
        resp::Smoothing s;
        // A key that FromKey does not accept leaves the smoothing as it was.
        if (resp::Smoothing::FromKey(m_smoothing->currentData().toString().toStdString(), &s)) SetSmoothing(s);
    });
    m_phase = new QComboBox;
    m_phase->setObjectName(QStringLiteral("phase"));
    m_phase->addItems({QStringLiteral("wrapped"), QStringLiteral("unwrapped")});
    connect(m_phase, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index 1 is "unwrapped"; the phase plot reads the flag on the next paint.
        m_unwrapped = i == 1;
        Redraw();
    });
    m_unit = new QComboBox;
    m_unit->setObjectName(QStringLiteral("distortionUnit"));
    m_unit->addItems({QStringLiteral("dB"), QStringLiteral("%")});
    connect(m_unit, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_percent = i == 1;
        Redraw();
    });
    m_harmonicsBox = new QCheckBox(QStringLiteral("H6 to H9 too"));
    m_harmonicsBox->setObjectName(QStringLiteral("higherHarmonics"));
    connect(m_harmonicsBox, &QCheckBox::toggled, this, [this](bool on) {
        // On, the distortion plot shows harmonics up to the 9th instead of the 5th.
        m_highHarmonics = on;
        Redraw();
    });
    m_reset = new QPushButton(QStringLiteral("Reset zoom"));
    connect(m_reset, &QPushButton::clicked, this, [this] { ResetZoom(); });
    vf->addRow(QStringLiteral("Smoothing"), m_smoothing);
    vf->addRow(QStringLiteral("Phase"), m_phase);
    vf->addRow(QStringLiteral("Distortion in"), m_unit);
    vf->addRow(m_harmonicsBox);
    vf->addRow(m_reset);
    return view;
}

// The pages' tabs over the plots.
QWidget* ResponseWindow::BuildPlotSide() {
    auto* right = new QWidget;
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabBar;
    m_tabs->addTab(QStringLiteral("Magnitude and phase"));
    m_tabs->addTab(QStringLiteral("Distortion"));
    m_tabs->addTab(QStringLiteral("Impulse and step"));
    m_tabs->addTab(QStringLiteral("Noise"));
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
        // The tab index is cast straight to Page, so the tabs' order must match Page's values. The
        // cursor is cleared because its x is in the previous page's units.
        m_page = Page(i);
        m_cursor.reset();
        Redraw();
    });
    m_view = new ResponsePlotView;
    // Each paint passes &m_lastPlots, so the plots' last layout is what Mouse hit-tests against.
    m_view->draw = [this](PaneSurface& dc, int w, int h, double dpr) { DrawPage(dc, w, h, dpr, nullptr, &m_lastPlots); };
    m_view->mouse = [this](int kind, QPointF p) { Mouse(kind, p); };
    rl->addWidget(m_tabs);
    rl->addWidget(m_view, 1);
    return right;
}

void ResponseWindow::SetCardAccess(ResponseCardAccess access) {
    // The window's card access is replaced, and the device label and buttons are refreshed from
    // it.
    m_card = std::move(access);
    UpdateCardDevices();
}

// Index 1 is the sound card; the change signal then refreshes the card controls.
void ResponseWindow::SetThrough(Through through) { m_through->setCurrentIndex(through == Through::Card ? 1 : 0); }

ResponseWindow::Through ResponseWindow::MeasuredThrough() const {
    return m_through->currentIndex() == 1 ? Through::Card : Through::Simulated;
}

void ResponseWindow::UpdateCardDevices() {
    const bool card = MeasuredThrough() == Through::Card;
    QString text;
    // A describe callback, when present, supplies the whole text; otherwise the pair from
    // `devices` is used, an empty name standing for the server's default, and with no callback at
    // all both are shown as the default.
    if (m_card.describe) {
        text = m_card.describe();
    } else {
        auto named = [](const QString& d) { return d.isEmpty() ? QStringLiteral("the server's default") : d; };
        const auto [in, out] = m_card.devices ? m_card.devices() : std::pair<QString, QString>();
        text = QStringLiteral("Input: %1 | Output: %2").arg(named(in), named(out));
    }
    m_cardDevices->setText(text);
    // The chain can be edited only when simulating and the chooser used only when measuring
    // through the card; neither while a run is going.
    m_device->setEnabled(!card && !Running());
    m_cardDevices->setEnabled(card);
    m_chooseDevices->setEnabled(card && bool(m_card.choose) && !Running());
}

void ResponseWindow::GiveCardBack() {
    // The flag makes this safe to reach from both Finished and the destructor: giveBack is called
    // once for each successful take.
    if (!m_cardTaken) return;
    m_cardTaken = false;
    if (m_card.giveBack) m_card.giveBack();
}

void ResponseWindow::BuildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open measurement..."), this, [this] {
        AskAndDo(QStringLiteral("Open measurement"), QStringLiteral("Measurements (*.vrm);;All files (*)"),
                 [this](const QString& p, QString* e) { return OpenFile(p, e); }, false);
    });
    file->addAction(QStringLiteral("&Save measurement..."), this, [this] {
        AskAndDo(QStringLiteral("Save measurement"), QStringLiteral("Measurements (*.vrm)"),
                 [this](const QString& p, QString* e) { return SaveFile(Selected(), p, e); }, true);
    });
    file->addSeparator();
    // Each export's menu text, its kind for ExportFile and the file dialog's filter.
    const std::pair<QString, std::pair<Export, QString>> exports[] = {
        {QStringLiteral("Export &FRD..."), {Export::Frd, QStringLiteral("FRD (*.frd)")}},
        {QStringLiteral("Export &CSV..."), {Export::Csv, QStringLiteral("CSV (*.csv)")}},
        {QStringLiteral("Export impulse response as &WAV..."), {Export::Wav, QStringLiteral("WAV (*.wav)")}},
        {QStringLiteral("Export plots as &PNG..."), {Export::Png, QStringLiteral("PNG (*.png)")}},
        {QStringLiteral("Export plots as S&VG..."), {Export::Svg, QStringLiteral("SVG (*.svg)")}},
        {QStringLiteral("Export &report..."), {Export::Report, QStringLiteral("PDF (*.pdf)")}},
    };
    for (const auto& [text, what] : exports) {
        const Export kind = what.first;
        const QString filter = what.second;
        file->addAction(text, this, [this, kind, filter, text] {
            // The dialog title is the menu text without its mnemonic and ellipsis: "Export
            // &FRD..." becomes "Export FRD".
            AskAndDo(QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("...")), filter,
                     [this, kind](const QString& p, QString* e) { return ExportFile(kind, p, e); }, true);
        });
    }
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), this, &QWidget::close);
}

void ResponseWindow::AskAndDo(const QString& title, const QString& filter,
                              const std::function<bool(const QString&, QString*)>& act, bool save) {
    const QString path = save ? QFileDialog::getSaveFileName(this, title, QString(), filter)
                              : QFileDialog::getOpenFileName(this, title, QString(), filter);
    // An empty path means the dialog was cancelled, so nothing is done.
    if (path.isEmpty()) return;
    QString error;
    // Every action reports its reason through `error`, shown in a warning under the same title.
    if (!act(path, &error)) QMessageBox::warning(this, title, error);
}

resp::RunSettings ResponseWindow::Settings() const {
    resp::RunSettings s;
    s.f1 = m_f1->value();
    s.f2 = m_f2->value();
    s.length = m_length->currentData().toInt();
    s.levelDb = m_level->value();
    s.averages = m_averages->value();
    // Maps the combo's none, left, right to -1, 0, 1.
    s.reference = m_reference->currentIndex() - 1;  // none, left, right
    s.chain = m_device->text().toStdString();
    return s;
}

void ResponseWindow::Start() {
    // A second Start while a run is going does nothing.
    if (Running()) return;
    const bool card = MeasuredThrough() == Through::Card;
    const resp::RunSettings s = Settings();
    // The settings are checked before the card is taken, so invalid settings never hold the card;
    // the second argument says whether the run is simulated.
    if (const std::string why = resp::CheckRunSettings(s, !card); !why.empty()) {
        m_verdict->setText(QStringLiteral("Not started: %1.").arg(QString::fromStdString(why)));
        emit RunFinished(false);
        return;
    }
    QString input, output;
    if (card) {
        // The device names are read before the run and captured by value, so the worker neither
        // calls back into the access object nor sees a later change.
        if (m_card.devices) std::tie(input, output) = m_card.devices();
        QString why;
        // With no take callback the run goes ahead without one; a refused take shows its reason
        // and reports a run that did not finish well.
        if (m_card.take && !m_card.take(&why)) {
            m_verdict->setText(QStringLiteral("Not started: %1").arg(why));
            emit RunFinished(false);
            return;
        }
        // Marked so GiveCardBack in Finished or the destructor releases the card.
        m_cardTaken = true;
    }
    m_cancel = false;
    m_closing = false;
    // -1 matches no percentage, so the first card progress report, even at 0 %, is posted.
    m_posted = -1;
    m_start->setEnabled(false);
    m_cancelButton->setEnabled(true);
    m_progress->setValue(0);
    m_verdict->setText(card ? QStringLiteral("Measuring through the sound card...") : QStringLiteral("Measuring..."));
    // The worker gets copies of everything it needs; the measurement is held by a shared_ptr so it
    // survives the thread and reaches Finished through the queued call.
    m_worker = std::thread([this, s, card, input, output] {
        auto m = std::make_shared<resp::Measurement>();
        resp::CardRun run;
        if (card)
            run = [s, input, output](const std::vector<double>& played, const std::function<bool(size_t)>& moved) {
                // Through the card the run is played and recorded in stereo at the settings' rate
                // and sample size, `moved` reporting progress in frames.
                return PlayAndRecord(played, PcmFormat::Make(uint32_t(s.rate), 2, s.bits), input, output, 0, moved);
            };
        // Only the simulated run waits for the window to acknowledge each step; a card run cannot
        // be held up while its streams move.
        resp::RunVerdict v = resp::RunMeasurement(s, *m, WorkerProgress(!card), run);
        if (card && v.kind == resp::RunVerdict::Kind::Good) {
            auto named = [](const QString& d) { return d.isEmpty() ? QStringLiteral("the server's default") : d; };
            // Records which devices a good card run used, the defaults named as such.
            m->device = QStringLiteral("input %1, output %2").arg(named(input), named(output)).toStdString();
        }
        // Queued so Finished runs on the GUI thread; posting it is the worker's last act, so the
        // join in Finished returns promptly.
        QMetaObject::invokeMethod(this, [this, v, m] { Finished(v, m); }, Qt::QueuedConnection);
    });
    // Refreshes the enabling of the device controls now that a run has begun.
    UpdateCardDevices();
}

resp::RunProgress ResponseWindow::WorkerProgress(bool wait) {
    // Card runs: posted without waiting, and only when the rounded percentage changes, so
    // fractions 0.121 and 0.124 both give 12 and post once; the returned !m_cancel lets Cancel
    // stop the run.
    if (!wait)
        return [this](resp::RunStage stage, double fraction) {
            // Posted without holding up the blocks the engine moves.
            const int percent = int(std::lround(fraction * 100));
            if (percent != m_posted) {
                m_posted = percent;
                QMetaObject::invokeMethod(this, [this, stage, fraction] { Progress(stage, fraction); }, Qt::QueuedConnection);
            }
            return !m_cancel;
        };
    return [this](resp::RunStage stage, double fraction) {
        // Simulated runs: a cancel already made stops the run before anything is posted.
        if (m_cancel) return false;
        // Shown before the run goes on: the window answers each step.
        {
            std::lock_guard lock(m_mutex);
            // Cleared before posting, so an acknowledgement left from an earlier step cannot
            // release this wait.
            m_ack = false;
        }
        QMetaObject::invokeMethod(this, [this, stage, fraction] { Progress(stage, fraction); }, Qt::QueuedConnection);
        std::unique_lock lock(m_mutex);
        // Released by Progress after it has shown the step, by Cancel, or by StopWorker setting
        // m_closing; the run continues only if neither cancelling nor closing.
        m_acked.wait(lock, [this] { return m_ack || m_closing; });
        return !m_cancel && !m_closing;
    };
}

void ResponseWindow::Cancel() {
    if (!Running()) return;
    // The run stops the next time its progress callback is asked; Finished then reports it as
    // cancelled.
    m_cancel = true;
    m_verdict->setText(QStringLiteral("Cancelling..."));
    {
        std::lock_guard lock(m_mutex);
        // Setting the acknowledgement releases a simulated worker that waits for a step the window
        // may never show.
        m_ack = true;
    }
    m_acked.notify_all();
}

// Shows the step; on the simulated path the worker is waiting until the acknowledgement at the end
// is given.
void ResponseWindow::Progress(resp::RunStage stage, double fraction) {
    const int percent = int(std::lround(fraction * 100));
    m_progress->setValue(percent);
    m_progress->setFormat(QStringLiteral("%1: %p%").arg(QLatin1String(StageName(stage))));
    // A receiver may close and delete the window (its destructor stops the
    // run): nothing of it is touched after that.
    const QPointer<ResponseWindow> alive(this);
    emit ProgressChanged(percent, QLatin1String(StageName(stage)));
    if (!alive) return;
    {
        std::lock_guard lock(m_mutex);
        // Acknowledged only after the signal's receivers have handled the step, so a waiting
        // worker goes on once they have seen it.
        m_ack = true;
    }
    m_acked.notify_all();
}

void ResponseWindow::Finished(resp::RunVerdict verdict, std::shared_ptr<resp::Measurement> m) {
    // The worker posted this call as its last act, so the join completes once its lambda returns.
    if (m_worker.joinable()) m_worker.join();
    GiveCardBack();
    m_start->setEnabled(true);
    m_cancelButton->setEnabled(false);
    UpdateCardDevices();
    const std::string& why = verdict.why;
    // A cancel reason, or no reason while Cancel was pressed, both count as cancelled: a run that
    // completed just as Cancel was pressed is dropped as well.
    if (why == resp::kCancelled || (m_cancel && why.empty())) {
        m_progress->setValue(0);
        m_progress->setFormat(QStringLiteral("%p%"));
        m_verdict->setText(QStringLiteral("Cancelled: nothing was kept."));
        emit RunFinished(false);
        return;
    }
    if (!why.empty()) {
        m_progress->setValue(0);
        m_progress->setFormat(QStringLiteral("%p%"));
        // Any other reason is shown with its advice; a card run that could not go on gets the
        // sound-server advice instead.
        m_verdict->setText(verdict.kind == resp::RunVerdict::Kind::Failed && MeasuredThrough() == Through::Card
                               ? FailureFor(why)
                               : VerdictFor(why));
        emit RunFinished(false);
        return;
    }
    // m_made counts good runs and never goes back on Remove, giving "Measurement 1", "Measurement
    // 2" and so on without repeats.
    m->name = QStringLiteral("Measurement %1").arg(++m_made).toStdString();
    // The time is recorded in UTC in ISO form; the program's version is stored with the
    // measurement.
    m->date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    m->programVersion = VantorVersion().toStdString();
    const resp::KeyFigures k = resp::ComputeKeyFigures(*m);
    // Delay shown to 3 decimals in samples and 4 in ms, the level at 1 kHz to 2 decimals; any
    // polarity not above zero is shown as -1.
    m_verdict->setText(QStringLiteral("A good run: delay %1 samples (%2 ms), polarity %3, %4 dB at 1 kHz.")
                           .arg(k.delaySamples, 0, 'f', 3)
                           .arg(k.delayMs, 0, 'f', 4)
                           .arg(k.polarity > 0 ? QStringLiteral("+1") : QStringLiteral("-1"))
                           .arg(k.referenceDb, 0, 'f', 2));
    m_progress->setValue(100);
    AddMeasurement(std::move(*m));
    emit RunFinished(true);
}

void ResponseWindow::Recompute(Entry& e) {
    const resp::SweepResult& r = e.m.result;
    // The shown curves span the measured band on 48 log-spaced points with the current smoothing.
    e.curves = resp::MakeCurves(r, m_smooth, resp::LogFrequencies(r.bandLow, r.bandHigh, 48));
    // The noise spectrum does not depend on the smoothing, so it is computed only while noiseHz is
    // still empty, on the first call for the entry.
    if (e.noiseHz.empty()) e.noiseDb = e.m.NoiseSpectrumDb(&e.noiseHz);
}

void ResponseWindow::AddMeasurement(resp::Measurement m) {
    auto e = std::make_unique<Entry>();
    e->m = std::move(m);
    // The colour counter advances for each entry added and is not reused when one is removed.
    e->colour = resp::OverlayColour(m_colourNext++);
    Recompute(*e);
    m_entries.push_back(std::move(e));
    RefreshList();
    // The new measurement becomes the selected row, so Save and the exports apply to it.
    m_list->setCurrentRow(Count() - 1);
    Redraw();
}

void ResponseWindow::Remove(int index) {
    // Out-of-range indices are ignored.
    if (index < 0 || index >= Count()) return;
    m_entries.erase(m_entries.begin() + index);
    RefreshList();
    Redraw();
}

void ResponseWindow::SetShown(int index, bool shown) {
    // Out-of-range indices are ignored; the list is rebuilt so its check box matches.
    if (index < 0 || index >= Count()) return;
    m_entries[size_t(index)]->shown = shown;
    RefreshList();
    Redraw();
}

int ResponseWindow::Selected() const {
    const int row = m_list->currentRow();
    // With no current row the last entry is used; with no entries the result is -1.
    return row >= 0 && row < Count() ? row : Count() - 1;
}

void ResponseWindow::RefreshList() {
    // Blocks the list's itemChanged while the items are rebuilt, so SetShown is not called for
    // each new item.
    const QSignalBlocker block(m_list);
    const int row = m_list->currentRow();
    m_list->clear();
    m_diffABox->clear();
    m_diffBBox->clear();
    for (const auto& e : m_entries) {
        const QString name = QString::fromStdString(e->m.name);
        auto* item = new QListWidgetItem(QStringLiteral("%1\n%2  %3").arg(name, QString::fromStdString(e->m.date), SettingsText(e->m)));
        QPixmap swatch(14, 14);
        swatch.fill(QColor(e->colour.r, e->colour.g, e->colour.b));
        item->setIcon(QIcon(swatch));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e->shown ? Qt::Checked : Qt::Unchecked);
        m_list->addItem(item);
        m_diffABox->addItem(name);
        m_diffBBox->addItem(name);
    }
    // The row is kept and clamped to the new count: with row 2 selected among three, removing one
    // leaves row 1; with none left, -1 selects nothing.
    m_list->setCurrentRow(std::min(row, Count() - 1));
    // The difference selections are clamped the same way; m_diffA and m_diffB themselves keep
    // their values.
    m_diffABox->setCurrentIndex(std::min(m_diffA, Count() - 1));
    m_diffBBox->setCurrentIndex(std::min(m_diffB, Count() - 1));
}

void ResponseWindow::ShowPage(Page page) {
    // The tab change normally sets m_page and redraws; the assignment also covers a call with the
    // page already current, when no signal is sent.
    m_tabs->setCurrentIndex(int(page));  // redraws
    m_page = page;
}

void ResponseWindow::SetSmoothing(const resp::Smoothing& s) {
    m_smooth = s;
    // Every entry's curves are recomputed, since they are stored smoothed.
    for (auto& e : m_entries) Recompute(*e);
    const int i = m_smoothing->findData(QString::fromStdString(s.Key()));
    if (i >= 0 && i != m_smoothing->currentIndex()) {
        // Blocked so the combo's handler does not call SetSmoothing again when this was called
        // from outside.
        const QSignalBlocker block(m_smoothing);
        m_smoothing->setCurrentIndex(i);
    }
    Redraw();
}

void ResponseWindow::SetNormalise(bool on, double hz) {
    m_normalise = on;
    m_normaliseHz = hz;
    Redraw();
}

void ResponseWindow::SetDifference(bool on, int a, int b) {
    m_difference = on;
    m_diffA = a;
    m_diffB = b;
    Redraw();
}

void ResponseWindow::ZoomTo(double from, double to) {
    // Reversed bounds are swapped, e.g. 5000 to 200 becomes 200 to 5000; equal or NaN bounds fail
    // the second test and leave the zoom unchanged.
    if (!(to > from)) std::swap(from, to);
    if (!(to > from)) return;
    // The zoom is held per page, so each page keeps its own range.
    m_zoom[int(m_page)] = std::make_pair(from, to);
    Redraw();
}

void ResponseWindow::ResetZoom() {
    m_zoom[int(m_page)].reset();
    Redraw();
}

void ResponseWindow::SetCursor(std::optional<double> x) {
    m_cursor = x;
    Redraw();
}

void ResponseWindow::Redraw() {
    if (m_view) m_view->update();
}

// The measurements shown, with their normalisation; `extra` receives the
// difference's curves (kept alive for the drawing).
std::vector<resp::Shown> ResponseWindow::ShownNow(std::vector<resp::Curves>* extra) {
    std::vector<resp::Shown> shown;
    for (const auto& e : m_entries) {
        if (!e->shown) continue;
        // The Shown holds pointers into the entry, valid only while m_entries is unchanged during
        // this drawing.
        resp::Shown s{&e->m, &e->curves, e->colour, QString::fromStdString(e->m.name), 0, &e->noiseHz, &e->noiseDb};
        if (m_normalise) {
            // An unsmoothed value at the chosen frequency, used when that frequency lies outside
            // the shown curve's points.
            const std::vector<double> at{m_normaliseHz};
            const resp::Curves c = resp::MakeCurves(e->m.result, resp::Smoothing::None(), at);
            // The level at that frequency as shown (smoothed), read off the shown curve.
            double level = c.magnitudeDb[0];
            const auto& hz = e->curves.hz;
            const auto it = std::lower_bound(hz.begin(), hz.end(), m_normaliseHz);
            if (it != hz.end() && it != hz.begin()) {
                const size_t i = size_t(it - hz.begin());
                // Interpolates in log frequency: with points at 1000 and 2000 Hz and normalising
                // at 1414 Hz, t is about 0.5, midway between the two levels.
                const double t = std::log(m_normaliseHz / hz[i - 1]) / std::log(hz[i] / hz[i - 1]);
                level = e->curves.magnitudeDb[i - 1] * (1 - t) + e->curves.magnitudeDb[i] * t;
            }
            // A level that is not finite leaves the offset at 0 instead of spreading NaN or
            // infinity over the curve.
            if (std::isfinite(level)) s.offsetDb = -level;
        }
        shown.push_back(s);
    }
    // The difference needs two distinct, valid entries, whether shown or not.
    if (m_difference && m_diffA >= 0 && m_diffB >= 0 && m_diffA < Count() && m_diffB < Count() && m_diffA != m_diffB) {
        const Entry& a = *m_entries[size_t(m_diffA)];
        const Entry& b = *m_entries[size_t(m_diffB)];
        // Both curves are recomputed on one grid spanning only the overlap of their bands.
        const double lo = std::max(a.m.result.bandLow, b.m.result.bandLow), hi = std::min(a.m.result.bandHigh, b.m.result.bandHigh);
        const std::vector<double> hz = resp::LogFrequencies(lo, hi, 48);
        const resp::Curves ca = resp::MakeCurves(a.m.result, m_smooth, hz), cb = resp::MakeCurves(b.m.result, m_smooth, hz);
        resp::Curves d = ca;
        for (size_t i = 0; i < hz.size(); ++i) {
            d.magnitudeDb[i] = ca.magnitudeDb[i] - cb.magnitudeDb[i];
            // The wrapped difference is brought back into -180 to 180 degrees: 170 minus -170
            // gives 340, shown as -20.
            d.phaseDeg[i] = std::remainder(ca.phaseDeg[i] - cb.phaseDeg[i], 360.0);
            d.unwrappedPhaseDeg[i] = ca.unwrappedPhaseDeg[i] - cb.unwrappedPhaseDeg[i];
            d.groupDelayMs[i] = ca.groupDelayMs[i] - cb.groupDelayMs[i];
        }
        // The difference's Shown points at extra->back(); DrawPage reserves room for one curve,
        // and only one is pushed, so that pointer stays valid.
        extra->push_back(std::move(d));
        shown.push_back({&a.m, &extra->back(), Rgb{0, 0, 0},
                         QStringLiteral("%1 - %2").arg(QString::fromStdString(a.m.name), QString::fromStdString(b.m.name)), 0,
                         nullptr, nullptr});
    }
    return shown;
}

void ResponseWindow::DrawPage(PaneSurface& dc, int width, int height, double dpr, std::vector<resp::PlotLabel>* labels,
                              std::vector<resp::Plot>* plots) {
    dc.SetMapping(Mapping::Screen(width, height));
    std::vector<resp::Curves> extra;
    extra.reserve(1);
    std::vector<resp::Shown> shown = ShownNow(&extra);
    const bool difference = !extra.empty();
    // With no entries the axis spans 20 Hz to 20 kHz; otherwise it spans the union of all entries'
    // bands, hidden ones included.
    double fMin = 20, fMax = 20000;
    if (!m_entries.empty()) {
        fMin = INFINITY, fMax = 0;
        for (const auto& e : m_entries) {
            fMin = std::min(fMin, e->m.result.bandLow);
            fMax = std::max(fMax, e->m.result.bandHigh);
        }
    }
    const auto& zoom = m_zoom[int(m_page)];
    // On the impulse page the zoom is in time and is applied to that page's own plots below
    // instead.
    if (zoom && m_page != Page::Impulse) fMin = zoom->first, fMax = zoom->second;
    std::vector<std::pair<resp::Plot, double>> page;  // plots and their share of the height
    switch (m_page) {
    case Page::Response: {
        resp::Plot mag = resp::MagnitudePlot(shown, fMin, fMax);
        if (difference) mag.title = QStringLiteral("Magnitude (the black curve: the difference)");
        page.emplace_back(mag, 0.44);
        page.emplace_back(resp::PhasePlot(shown, fMin, fMax, m_unwrapped), 0.28);
        page.emplace_back(resp::GroupDelayPlot(shown, fMin, fMax), 0.28);
        break;
    }
    case Page::Distortion: {
        // The difference has no noise or distortion data (its noise pointers are null), so it is
        // dropped from every page but the response page; it is always the last Shown.
        if (difference) shown.pop_back();
        page.emplace_back(resp::DistortionPlot(shown, fMin, fMax, m_highHarmonics ? 9 : 5,
                                               m_percent ? resp::DistortionUnit::Percent : resp::DistortionUnit::Db),
                          1.0);
        break;
    }
    case Page::Impulse: {
        if (difference) shown.pop_back();
        resp::Plot ir = resp::ImpulsePlot(shown, false), step = resp::StepPlot(shown);
        if (zoom) {
            ir.xMin = step.xMin = zoom->first;
            ir.xMax = step.xMax = zoom->second;
        }
        page.emplace_back(ir, 0.5);
        page.emplace_back(step, 0.5);
        break;
    }
    case Page::Noise:
        if (difference) shown.pop_back();
        page.emplace_back(resp::NoisePlot(shown, fMin, fMax, false), 0.5);
        page.emplace_back(resp::NoisePlot(shown, fMin, fMax, true), 0.5);
        break;
    }
    const resp::PlotTheme theme;
    dc.FillRect(0, 0, width, height, theme.background);
    if (plots) plots->clear();
    int y = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        resp::Plot& p = page[i].first;
        p.x = 0;
        p.y = y;
        p.width = width;
        // The last plot takes whatever height remains, so rounding leaves no gap: 701 pixels give
        // 308, 196 and 197.
        p.height = i + 1 == page.size() ? height - y : int(std::lround(height * page[i].second));
        p.scale = dpr;
        p.theme = theme;
        p.cursorX = m_cursor;
        y += p.height;
        const std::vector<resp::PlotLabel> drawn = resp::DrawPlot(dc, p);
        if (labels) labels->insert(labels->end(), drawn.begin(), drawn.end());
        // The copies keep their laid-out positions, which Mouse uses to map pixels back to values.
        if (plots) plots->push_back(p);
    }
    // The drag lines are drawn only when plots are recorded, that is for the on-screen view, so
    // exports never show them.
    if (m_dragFrom && plots) {
        // The span being dragged.
        const int a = int(std::min(*m_dragFrom, m_dragTo)), b = int(std::max(*m_dragFrom, m_dragTo));
        dc.SelectPen(Pen{PenStyle::Dot, 0, theme.cursor});
        dc.MoveTo(a, 0);
        dc.LineTo(a, height);
        dc.MoveTo(b, 0);
        dc.LineTo(b, height);
    }
}

// Draws the current page off screen at the given ratio; with no plot list passed, the on-screen
// layout and the drag lines are left alone.
QImage ResponseWindow::Render(QSize size, double dpr) {
    const int w = int(std::lround(size.width() * dpr)), h = int(std::lround(size.height() * dpr));
    QImage image(w, h, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        QPainterSurface dc(painter);
        DrawPage(dc, w, h, dpr);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

void ResponseWindow::Mouse(int kind, QPointF p) {
    const resp::Plot* over = nullptr;
    // Finds the plot whose band of rows holds the pointer; none when it lies below all of them or
    // before any paint.
    for (const resp::Plot& plot : m_lastPlots)
        if (p.y() >= plot.y && p.y() < plot.y + plot.height) over = &plot;
    switch (kind) {
    case 0:
        // A drag starts only on a plot; a press between plots does nothing.
        if (over) m_dragFrom = p.x(), m_dragTo = p.x();
        break;
    case 1:
        if (m_dragFrom) m_dragTo = p.x();
        if (over) {
            const resp::PlotArea a = resp::AreaOf(*over);
            // The cursor is set only while x lies inside the plot area and cleared outside it;
            // with the pointer over no plot it stays as it was.
            m_cursor = p.x() >= a.left && p.x() <= a.right ? std::optional(resp::PixelToX(*over, p.x())) : std::nullopt;
        }
        Redraw();
        break;
    case 2:
        // A drag shorter than 8 logical pixels (scaled to device pixels) is a click and does not
        // zoom; both ends are mapped through the plot under the release point.
        if (m_dragFrom && over && std::abs(p.x() - *m_dragFrom) >= 8 * m_view->Ratio()) {
            const double a = resp::PixelToX(*over, *m_dragFrom), b = resp::PixelToX(*over, p.x());
            m_dragFrom.reset();
            ZoomTo(std::min(a, b), std::max(a, b));
            return;
        }
        m_dragFrom.reset();
        Redraw();
        break;
    case 3:
        m_cursor.reset();
        Redraw();
        break;
    case 4:
        m_dragFrom.reset();
        // A double click ends any drag and resets the current page's zoom.
        ResetZoom();
        break;
    }
}

bool ResponseWindow::OpenFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    resp::Measurement m;
    // The whole file is read and parsed at once; a non-empty reason means it was not accepted and
    // nothing is added.
    const std::string why = resp::OpenMeasurement(bytes.toStdString(), m);
    if (!why.empty()) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromStdString(why));
        return false;
    }
    // A measurement stored without a name is named after the file: "run.a.vrm" gives "run.a".
    if (m.name.empty()) m.name = QFileInfo(path).completeBaseName().toStdString();
    AddMeasurement(std::move(m));
    return true;
}

bool ResponseWindow::SaveFile(int index, const QString& path, QString* error) {
    // The index comes from Selected, so it is -1 only when there are no measurements.
    if (index < 0 || index >= Count()) {
        *error = QStringLiteral("there is no measurement to save");
        return false;
    }
    const std::string bytes = resp::SaveMeasurement(m_entries[size_t(index)]->m);
    return WriteOutput(path, [&](QIODevice& d, QString* why) { return WriteBytes(d, Bytes(bytes), why); }, error);
}

bool ResponseWindow::ExportFile(Export what, const QString& path, QString* error) {
    const int index = Selected();
    // Tables, the WAV and the report need a measurement; PNG and SVG draw the current page even
    // when it is empty.
    const bool needsOne = what == Export::Frd || what == Export::Csv || what == Export::Wav || what == Export::Report;
    if (needsOne && index < 0) {
        *error = QStringLiteral("there is no measurement to export");
        return false;
    }
    // Pictures are drawn at 1000 by 700 at a pixel ratio of 1, whatever the window's size.
    const QSize pictureSize(1000, 700);
    switch (what) {
    case Export::Frd:
    case Export::Csv: {
        const Entry& e = *m_entries[size_t(index)];
        // Tables use their own frequency points with the smoothing now chosen.
        const resp::Curves c = resp::MakeCurves(e.m.result, m_smooth, resp::TableFrequencies(e.m.result));
        const std::string text = what == Export::Frd ? resp::FrdText(e.m, c) : resp::CsvText(e.m, c);
        return WriteOutput(path, [&](QIODevice& d, QString* why) { return WriteBytes(d, Bytes(text), why); }, error);
    }
    case Export::Wav: {
        const Entry& e = *m_entries[size_t(index)];
        // The impulse response is written as float samples at the measurement's own rate.
        const std::string wav = resp::FloatWav(e.m.result.impulse, int(e.m.rate));
        return WriteOutput(path, [&](QIODevice& d, QString* why) { return WriteBytes(d, Bytes(wav), why); }, error);
    }
    case Export::Png: {
        const QImage image = Render(pictureSize, 1);
        return WriteOutput(path, [&](QIODevice& d, QString* why) {
            if (image.save(&d, "PNG")) return true;
            *why = QStringLiteral("the image could not be written");
            return false;
        }, error);
    }
    case Export::Svg:
        return WriteOutput(path, [&](QIODevice& d, QString* why) {
            return WriteSvgDrawing(d, pictureSize, QStringLiteral("Vantor: response"),
                                   [&](PaneSurface& dc) { DrawPage(dc, pictureSize.width(), pictureSize.height(), 1); }, why);
        }, error);
    case Export::Report: {
        const Entry& e = *m_entries[size_t(index)];
        return WriteOutput(path, [&](QIODevice& d, QString* why) {
            // A page layout supplied by the callback is used when it gives one; otherwise the
            // default report page.
            if (const std::optional<QPageLayout> kept = m_reportLayout ? m_reportLayout() : std::nullopt)
                return WriteResponseReport(e.m, m_smooth, *kept, d, why);
            return WriteResponseReport(e.m, m_smooth, DefaultReportPage(), d, why);
        }, error);
    }
    }
    // Reached only for a kind not handled by the switch.
    return false;
}
