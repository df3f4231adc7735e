/*
 * Builds the Spectrogram, Bands and Meters window over an AnalyzerModel and drives it from a
 * timer. AnalyzerViewsWindow::Tick reads the model's sample history in hop-sized steps, runs its
 * own unaveraged transform for each of up to two channels, averages their power, and passes each
 * spectrum to the spectrogram's ring and to the bands pane. Only the visible tab then redraws, and
 * ShowView brings a newly chosen tab up to date. Settings flow one way: each pane's AnalyzerPanel
 * reports a control change to ControlChanged, which either hands the new WindowSettings to an
 * owner set by FollowSettings or applies it through Show to all three panes. The current tab can
 * be exported as PNG, SVG or CSV through OutputFile.
 */
#include "app/AnalyzerViews.h"

#include <QCheckBox>
#include <QBuffer>
#include <QFileDialog>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analyzer/AnalyzerModel.h"
#include "analyzer/ViewSettings.h"
#include "app/AnalyzerPanel.h"
#include "frequency/LevelMeters.h"
#include "platform/OutputFile.h"

namespace analyzer {

namespace {

// Timer interval, so the shown view refreshes about 25 times a second.
constexpr int kTickMs = 40;
constexpr int kColourBarWidth = 14;
constexpr double kBandsLowDb = -100;  // the bands plot spans this to 0 dB
constexpr int kMeterLeft = 140;       // where the meters' bars start

// Six significant digits (1234.5678 gives "1234.57"). Infinities and NaN give an empty field, so
// CSV cells without a value stay blank.
QByteArray Num(double v) {
    if (!std::isfinite(v)) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Commits at once, unlike the staged outputs of a scripted run; Commit gives the outcome of the
// whole write.
bool WriteAll(const QString& path, const QByteArray& bytes, QString* error) {
    OutputFile file(path);
    if (!file.Open(error)) return false;
    file.Device()->write(bytes);
    return file.Commit(error);
}

// Lays a view out: its controls and `button` in a row at the top, the
// picture's room below, then `foot` (if any). The view paints all of itself,
// so what lies under it is not painted again each time it changes.
void LayOutView(QWidget* view, QWidget* controls, QWidget* button, QWidget* foot) {
    auto* row = new QHBoxLayout;
    row->addWidget(controls);
    row->addWidget(button);
    row->addStretch();
    auto* layout = new QVBoxLayout(view);
    layout->addLayout(row);
    layout->addStretch();
    if (foot) layout->addWidget(foot);
    view->setMinimumSize(400, 240);
    view->setAttribute(Qt::WA_OpaquePaintEvent);
}

// 1000 Hz and above in kHz with two decimals (12345 gives "12.35 kHz"), lower values with one
// decimal (440 gives "440.0 Hz").
QString HzText(double hz) {
    return hz >= 1000 ? QString::number(hz / 1000, 'f', 2) + QStringLiteral(" kHz")
                      : QString::number(hz, 'f', 1) + QStringLiteral(" Hz");
}

}  // namespace

// ---- The window -------------------------------------------------------------

AnalyzerViewsWindow::AnalyzerViewsWindow(AnalyzerModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(model) {
    setWindowTitle(QStringLiteral("Spectrogram, Bands & Meters"));
    m_tabs = new QTabWidget(this);
    // All three panes report control changes through this one callback, so a change in any tab
    // goes through ControlChanged.
    auto changed = [this](const SettingRow& row, double value) { ControlChanged(row, value); };
    m_spectrogram = new SpectrogramPane(changed);
    m_bands = new BandsPane(changed);
    m_meters = new MetersPane(model, changed);
    m_tabs->addTab(m_spectrogram, QStringLiteral("&Spectrogram"));
    m_tabs->addTab(m_bands, QStringLiteral("&Bands"));
    m_tabs->addTab(m_meters, QStringLiteral("&Meters"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QMenuBar;
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    auto ask = [this](bool csv) {
        const QString path = QFileDialog::getSaveFileName(
            this, csv ? QStringLiteral("Export View as CSV") : QStringLiteral("Export View as PNG"), QString(),
            csv ? QStringLiteral("CSV files (*.csv)") : QStringLiteral("PNG images (*.png)"));
        if (path.isEmpty()) return;
        QString error;
        // An export error has no dialog; the message replaces the window title.
        if (!(csv ? ExportCsv(path, &error) : ExportPng(path, &error))) setWindowTitle(error);
    };
    file->addAction(QStringLiteral("Export View as &PNG..."), this, [ask] { ask(false); });
    // SVG has its own dialog because its filter differs; an empty path (cancelled) writes nothing.
    file->addAction(QStringLiteral("Export View as &SVG..."), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export View as SVG"), QString(),
                                                          QStringLiteral("SVG drawings (*.svg)"));
        QString error;
        if (!path.isEmpty() && !ExportSvg(path, &error)) setWindowTitle(error);
    });
    file->addAction(QStringLiteral("Export View as &CSV..."), this, [ask] { ask(true); });
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), QKeySequence::Close, this, &QWidget::close);
    layout->setMenuBar(bar);
    layout->addWidget(m_tabs);
    resize(900, 560);
    // A newly chosen tab is redrawn at once, because Tick draws only the pane that is shown.
    connect(m_tabs, &QTabWidget::currentChanged, this, &AnalyzerViewsWindow::ShowView);
    m_timer.setInterval(kTickMs);
    // The timer is only set up here; it starts in showEvent, or in SetTicking once ticking is on.
    connect(&m_timer, &QTimer::timeout, this, &AnalyzerViewsWindow::Tick);
}

AnalyzerViewsWindow::~AnalyzerViewsWindow() = default;

void AnalyzerViewsWindow::FollowSettings(const WindowSettings& s, SettingsChanged changed) {
    // From here on, control changes go to `changed` instead of being applied, and they appear once
    // the owner calls Show with them.
    m_changed = std::move(changed);
    Show(s);
}

void AnalyzerViewsWindow::Show(const WindowSettings& s) {
    // Followed, the settings' owner gives the meters their ballistics;
    // left alone, the window does.
    if (!m_changed && s.meterBallistics != m_shown.meterBallistics)
        m_model.Levels().SetMeterSettings(MeterSettingsOf(s));
    // Kept as the base that SetFromControl changes on the next control change.
    m_shown = s;
    m_spectrogram->Show(s);
    m_bands->Show(s);
    m_meters->Show(s);
}

void AnalyzerViewsWindow::ControlChanged(const SettingRow& row, double value) {
    // One control's value is applied to the last shown settings; when followed, nothing changes on
    // screen until the owner calls Show back.
    const WindowSettings next = SetFromControl(m_shown, row, value);
    if (m_changed) m_changed(next);
    else Show(next);
}

QByteArray AnalyzerViewsWindow::CurrentCsv() const {
    // Any tab other than the spectrogram and the bands exports the meters' CSV.
    if (m_tabs->currentWidget() == m_spectrogram) return m_spectrogram->Csv();
    if (m_tabs->currentWidget() == m_bands) return m_bands->Csv();
    return m_meters->Csv();
}

bool AnalyzerViewsWindow::ExportCsv(const QString& path, QString* error) { return WriteAll(path, CurrentCsv(), error); }

// Renders the current tab's widget into an in-memory SVG at its size, then writes the bytes in one
// go.
bool AnalyzerViewsWindow::ExportSvg(const QString& path, QString* error) {
    QWidget* view = m_tabs->currentWidget();
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(view->size());
    generator.setViewBox(QRect(QPoint(0, 0), view->size()));
    generator.setTitle(QStringLiteral("Vantor analyzer view"));  // the generator does not escape "&"
    {
        QPainter p(&generator);
        view->render(&p);
    }
    return WriteAll(path, svg, error);
}

bool AnalyzerViewsWindow::ExportPng(const QString& path, QString* error) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // grab draws the tab as it is now, controls included, at the widget's size.
    if (!m_tabs->currentWidget()->grab().toImage().save(&buffer, "PNG")) {
        if (error) *error = QStringLiteral("cannot write %1: the image could not be made").arg(path);
        return false;
    }
    return WriteAll(path, png, error);
}

void AnalyzerViewsWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Ticking resumes only if SetTicking turned it on; hideEvent stops the timer, so a hidden
    // window runs no transforms.
    if (m_ticking) m_timer.start();
}

void AnalyzerViewsWindow::SetTicking(bool on) {
    m_ticking = on;
    // Turning ticking on while hidden only records it; showEvent starts the timer later.
    if (on && isVisible()) m_timer.start();
    else m_timer.stop();
}

void AnalyzerViewsWindow::hideEvent(QHideEvent* e) {
    m_timer.stop();
    QWidget::hideEvent(e);
}

void AnalyzerViewsWindow::Configure() {
    m_settings = m_model.Spectrum();
    // Size, window and overlap come from the model, but averaging is always off, because each
    // hop's spectrum becomes its own column or band reading.
    m_settings.averaging = frequency::Averaging::None;
    m_analyzer.Configure(m_settings);
    const size_t n = size_t(m_settings.size);
    m_frame.assign(n, 0.0);
    // n/2+1 power bins: 8192 samples give 4097 bins, from 0 Hz up to half the rate.
    m_power.assign(n / 2 + 1, 0.0);
    m_rate = m_model.Rate();
    // Hop from overlap: size 8192 at overlap 0.5 gives 4096, and it is at least 1 even with an
    // overlap near 1.
    const int hop = std::max(1, int(std::lround(m_settings.size * (1.0 - m_settings.overlap))));
    m_spectrogram->Configure(m_rate, m_settings.size, hop);
    m_bands->Configure(m_rate, m_settings.size, m_analyzer.Window());
    // Starts at the newest sample, so after a reconfigure the samples not yet analysed are skipped
    // rather than transformed with the new settings.
    m_next = m_model.History().Total();
    m_configured = true;
}

void AnalyzerViewsWindow::Tick() {
    const auto& h = m_model.History();
    // No stream has given a rate yet, so there is nothing to read.
    if (h.Rate() == 0) return;
    const auto& want = m_model.Spectrum();
    // Reconfigures on any change of size, window, overlap or rate, and when Total went backwards,
    // which means the history started again.
    if (!m_configured || want.size != m_settings.size || want.window != m_settings.window ||
        want.overlap != m_settings.overlap || double(h.Rate()) != m_rate || h.Total() < m_totalSeen)
        Configure();
    m_totalSeen = h.Total();
    const uint64_t size = uint64_t(m_settings.size);
    // The same hop that Configure computed.
    const uint64_t hop = std::max<uint64_t>(1, uint64_t(std::lround(double(size) * (1.0 - m_settings.overlap))));
    // Far behind: from the newest second.
    const uint64_t backlog = size + std::max<uint64_t>(h.Rate(), 2 * size);
    // Restarts when m_next left the history or lags by more than backlog. Size 8192 at 48000 Hz
    // gives 8192 + 48000 = 56192 samples, so one tick works through about a second of hops at
    // most; a Total below backlog starts from 0.
    if (m_next < h.Oldest() || h.Total() - m_next > backlog) m_next = h.Total() > backlog ? h.Total() - backlog : 0;
    QWidget* shown = m_tabs->currentWidget();
    // The spectrogram keeps its history whichever view is shown (a record
    // with holes where another tab was looked at would mislead), so the
    // transforms run unless it is paused; the bands take the same spectra
    // (a sum over bins a hop) and need a transform of their own only when
    // they are shown and the spectrogram is paused. Neither: the hops are
    // passed over.
    const bool paused = m_spectrogram->Paused();
    bool bandsChanged = false;
    if (paused && shown != m_bands) {
        // Skips by whole hops past every frame that already fits, keeping the hop phase. With
        // Total 20000, size 8192, m_next 0 and hop 4096, integer division gives 11808/4096 + 1 = 3
        // hops, so m_next becomes 12288 and 12288 + 8192 no longer fits.
        if (m_next + size <= h.Total()) m_next += ((h.Total() - size - m_next) / hop + 1) * hop;
    }
    // At most two channels are analysed, and each bin holds their mean power.
    const int channels = std::min(h.Channels(), 2);
    while (m_next + size <= h.Total()) {
        std::fill(m_power.begin(), m_power.end(), 0.0);
        for (int c = 0; c < channels; ++c) {
            // The loop guard keeps m_next + size within Total, so the whole frame exists in the
            // history.
            h.Copy(c, m_next, std::span<double>(m_frame));
            m_analyzer.Process(m_frame, 0);
            const auto p = m_analyzer.Latest();
            // Each channel adds p divided by the channel count, so two channels give their mean.
            for (size_t k = 0; k < m_power.size(); ++k) m_power[k] += p[k] / channels;
        }
        // Time of the frame's end, in seconds of stream.
        const double t = double(m_next + size) / m_rate;
        if (!paused) m_spectrogram->Push(m_power, t);
        // The bands take the hop's length in seconds (hop/rate) with each spectrum; while paused
        // they are fed only when their tab is shown.
        m_bands->Process(m_power, double(hop) / m_rate, t);
        bandsChanged = true;
        m_next += hop;
    }
    // Only the shown view draws; the others catch up when their tab is
    // chosen (ShowView).
    if (shown == m_spectrogram) m_spectrogram->Flush();
    else if (shown == m_bands && bandsChanged) m_bands->Refresh();
    else if (shown == m_meters) m_meters->Refresh();
}

void AnalyzerViewsWindow::ShowView() {
    QWidget* shown = m_tabs->currentWidget();
    // The meters are forced, so every channel and the loudness line repaint even if nothing
    // changed since they were last drawn.
    if (shown == m_spectrogram) m_spectrogram->Flush();
    else if (shown == m_bands) m_bands->Refresh();
    else if (shown == m_meters) m_meters->Refresh(true);
}

// ---- Spectrogram ------------------------------------------------------------

SpectrogramPane::SpectrogramPane(const std::function<void(const SettingRow&, double)>& changed, QWidget* parent)
    : QWidget(parent) {
    // Starts from the default settings, so the first Show compares against them.
    const WindowSettings d;
    m_topDb = d.spectrogramTopDb;
    m_rangeDb = d.spectrogramRangeDb;
    m_logFrequency = d.spectrogramLogFrequency;
    m_historyS = d.spectrogramHistoryS;
    m_controls = new AnalyzerPanel(changed, kSpectrogramGroup);
    m_pause = new QCheckBox(QStringLiteral("&Pause"));
    m_readout = new QLabel;
    LayOutView(this, m_controls, m_pause, m_readout);
    // Mouse tracking lets the readout follow the pointer without a button held.
    setMouseTracking(true);
}

void SpectrogramPane::Show(const WindowSettings& s) {
    m_controls->Show(s);
    // Changes are detected before the members are overwritten; only a new history length rebuilds
    // the ring.
    const bool history = s.spectrogramHistoryS != m_historyS;
    const bool look = s.spectrogramTopDb != m_topDb || s.spectrogramRangeDb != m_rangeDb ||
                      s.spectrogramLogFrequency != m_logFrequency;
    m_topDb = s.spectrogramTopDb;
    m_rangeDb = s.spectrogramRangeDb;
    m_logFrequency = s.spectrogramLogFrequency;
    m_historyS = s.spectrogramHistoryS;
    // A ring made for the new history; before the first stream there is no
    // transform to make it for (the hop is not known yet).
    if (history && m_ring.Capacity() > 0) Configure(m_view.rate, m_view.fftSize, m_hop);
    else if (look) Rebuild();
}

bool SpectrogramPane::Paused() const { return m_pause->isChecked(); }

QRect SpectrogramPane::PlotRect() const {
    // Below the controls, above the readout; room for the axis on the left
    // and the colour bar on the right.
    const int top = 44, bottom = height() - 40;
    // Margins of 64 px on the left for the axis, 80 on the right for the colour bar and its
    // labels, 44 at the top and 40 at the bottom; width and height never drop below 16.
    return QRect(64, top, std::max(16, width() - 64 - 80), std::max(16, bottom - top));
}

void SpectrogramPane::Configure(double rate, int fftSize, int hop) {
    m_hop = std::max(1, hop);
    // A rate that is not positive falls back to 48000, so the column count and the frequency range
    // stay finite.
    m_view.rate = rate > 0 ? rate : 48000;
    m_view.fftSize = fftSize;
    // Enough columns for the history length: 10 s at 48000 Hz with hop 4096 gives ceil(117.19) =
    // 118, and never fewer than 16.
    const int columns = std::max(16, int(std::ceil(m_historyS * m_view.rate / m_hop)));
    m_ring.Configure(fftSize / 2 + 1, columns);
    Rebuild();
}

void SpectrogramPane::Rebuild() {
    const QRect r = PlotRect();
    m_view.logarithmic = m_logFrequency;
    // The logarithmic axis starts at 20 Hz, since 0 has no place on it; the linear axis starts at
    // 0. Both end at half the rate.
    m_view.loHz = m_view.logarithmic ? 20.0 : 0.0;
    m_view.hiHz = m_view.rate / 2;
    m_view.topDb = m_topDb;
    m_view.rangeDb = m_rangeDb;
    m_rows.Configure(m_view, r.height());
    // The whole history across the plot: as many columns to a pixel as that takes.
    m_perPixel = std::max(1, (m_ring.Capacity() + r.width() - 1) / r.width());
    m_image = QImage(r.width(), r.height(), QImage::Format_RGB32);
    // Redraws the whole image from the ring; the stride is bytesPerLine/4 because an RGB32 pixel
    // is four bytes and lines may be padded.
    RenderSpectrogram(m_ring, m_rows, m_view, reinterpret_cast<uint32_t*>(m_image.bits()), r.width(),
                      int(m_image.bytesPerLine() / 4), m_perPixel);
    // Only whole groups of m_perPixel columns count as drawn; Flush draws the groups completed
    // after this.
    m_drawnGroups = m_ring.Total() / uint64_t(m_perPixel);
    m_columnsDrawn = 0;
    m_colourBar = QImage(kColourBarWidth, r.height(), QImage::Format_RGB32);
    frequency::RenderColourBar(reinterpret_cast<uint32_t*>(m_colourBar.bits()), m_colourBar.width(),
                               m_colourBar.height(), int(m_colourBar.bytesPerLine() / 4));
    update();
}

// Only stores the column; nothing is drawn until Flush, so pushes while another tab is shown cost
// no painting.
void SpectrogramPane::Push(std::span<const double> power, double tS) { m_ring.Push(power, tS); }

void SpectrogramPane::Flush() {
    const uint64_t k = uint64_t(m_perPixel);
    const uint64_t groups = m_ring.Total() / k;
    if (m_image.isNull() || groups == m_drawnGroups) return;
    const int width = m_image.width(), stride = int(m_image.bytesPerLine() / 4);
    // New groups since the last draw, capped at the image width: after a long time hidden the
    // whole image is redrawn from the newest groups.
    const int fresh = int(std::min<uint64_t>(groups - m_drawnGroups, uint64_t(width)));
    auto* px = reinterpret_cast<uint32_t*>(m_image.bits());
    // Scroll left by the new pixel columns, then draw only them at the right.
    for (int y = 0; y < m_image.height(); ++y) {
        uint32_t* line = px + size_t(y) * size_t(stride);
        std::memmove(line, line + fresh, size_t(width - fresh) * sizeof(uint32_t));
    }
    for (int i = 0; i < fresh; ++i) {
        // The oldest fresh group goes furthest left: with groups 10 and fresh 3, the three pixel
        // columns get groups 7, 8 and 9.
        const uint64_t g = groups - uint64_t(fresh - i);
        PaintColumns(m_ring, g * k, m_perPixel, m_rows, m_view, px + (width - fresh + i), stride);
    }
    m_columnsDrawn += fresh * m_perPixel;
    m_drawnGroups = groups;
    update(PlotRect());  // the axis, the colour bar and the controls stay as they are
}

QString SpectrogramPane::ReadoutAt(int x, int y) const {
    // Outside the image, or with no column held, the readout is empty.
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height() || m_ring.Held() == 0) return {};
    const uint64_t k = uint64_t(m_perPixel), groups = m_ring.Total() / k;
    // Pixel x shows the group `back` pixels from the right edge, as Flush scrolls; back 1 is the
    // newest group.
    const uint64_t back = uint64_t(m_image.width() - x);
    // Empty when the group is older than the drawn groups or its first column has left the ring.
    if (back > groups || (groups - back) * k < m_ring.Total() - uint64_t(m_ring.Held())) return {};
    const uint64_t first = (groups - back) * k;
    float level = -300.0f;
    // Takes the loudest of the group's k columns at this row, starting from -300 dB.
    for (uint64_t n = first; n < first + k; ++n) level = std::max(level, m_rows.Level(m_ring.Column(n), y));
    // The time shown is that of the group's last column.
    return QStringLiteral("t = %1 s   f = %2   %3 dBFS")
        .arg(m_ring.ColumnTime(first + k - 1), 0, 'f', 2)
        .arg(HzText(m_rows.RowHz(y)))
        .arg(double(level), 0, 'f', 1);
}

QByteArray SpectrogramPane::Csv() const {
    QByteArray out = "time_s";
    // Rows are listed from the bottom of the plot up.
    for (int y = m_rows.Height() - 1; y >= 0; --y) out += "," + Num(m_rows.RowHz(y)) + "_hz_dbfs";
    out += '\n';
    const uint64_t total = m_ring.Total();
    // One line per column still held in the ring, oldest first; with none held only the header is
    // written.
    for (uint64_t n = total - uint64_t(m_ring.Held()); n < total; ++n) {
        out += Num(m_ring.ColumnTime(n));
        for (int y = m_rows.Height() - 1; y >= 0; --y) out += "," + Num(m_rows.Level(m_ring.Column(n), y));
        out += '\n';
    }
    return out;
}

void SpectrogramPane::mouseMoveEvent(QMouseEvent* e) {
    const QRect r = PlotRect();
    // The pointer position is made relative to the plot's top-left corner first.
    m_readout->setText(ReadoutAt(int(e->position().x()) - r.left(), int(e->position().y()) - r.top()));
}

// The image, the rows and the colour bar depend on the plot size, so a resize rebuilds them all
// from the ring.
void SpectrogramPane::resizeEvent(QResizeEvent*) { Rebuild(); }

void SpectrogramPane::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect r = PlotRect();
    p.drawImage(r.topLeft(), m_image);
    if (r.contains(e->rect())) return;  // new columns: the plot alone
    // The dirty area outside the plot is cleared to the window colour; the clip keeps the image
    // just drawn.
    p.setClipRegion(QRegion(e->rect()) - r);
    p.fillRect(e->rect(), palette().window());
    p.setClipping(false);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    // Frequency axis.
    std::vector<double> ticks;
    if (m_view.logarithmic) {
        // Ticks at 1, 2 and 5 times each power of ten from 10 Hz, kept within the axis: with hiHz
        // 24000 that is 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000 and 20000.
        for (double d = 10; d <= m_view.hiHz; d *= 10)
            for (double m : {1.0, 2.0, 5.0})
                if (m * d >= m_view.loHz && m * d <= m_view.hiHz) ticks.push_back(m * d);
    } else {
        // Linear axis: a tick every 2 kHz from 0.
        for (double f = 0; f <= m_view.hiHz; f += 2000) ticks.push_back(f);
    }
    for (double f : ticks) {
        // FrequencyToX gives a distance from the bottom here, because this axis is vertical.
        const int y = r.bottom() - int(std::lround(frequency::FrequencyToX(f, m_view.loHz, m_view.hiHz, r.height(),
                                                                           m_view.logarithmic)));
        const QString t = f >= 1000 ? QString::number(f / 1000) + QStringLiteral("k") : QString::number(f);
        p.drawLine(r.left() - 4, y, r.left(), y);
        p.drawText(r.left() - 6 - fm.horizontalAdvance(t), y + fm.ascent() / 2, t);
    }
    p.drawText(4, r.top() - 4, QStringLiteral("Hz"));
    // Colour bar in dB.
    const QRect bar(r.right() + 10, r.top(), kColourBarWidth, r.height());
    p.drawImage(bar.topLeft(), m_colourBar);
    for (int i = 0; i <= 4; ++i) {
        // Five labels from topDb down to topDb minus rangeDb in quarter steps.
        const double v = m_view.topDb - m_view.rangeDb * i / 4;
        const int y = bar.top() + int(std::lround(double(bar.height() - 1) * i / 4));
        p.drawText(bar.right() + 4, y + fm.ascent() / 2, QString::number(v, 'g', 4));
    }
    p.drawText(bar.left(), r.top() - 4, QStringLiteral("dBFS"));
}

// ---- Bands ------------------------------------------------------------------

BandsPane::BandsPane(const std::function<void(const SettingRow&, double)>& changed, QWidget* parent)
    : QWidget(parent), m_settings(BandSettingsOf(WindowSettings{})) {
    // The pane starts from the default band settings and has no rate or size until Configure gets
    // them.
    m_controls = new AnalyzerPanel(changed, kBandsGroup);
    auto* reset = new QPushButton(QStringLiteral("Reset Peak &Hold"));
    m_note = new QLabel;
    LayOutView(this, m_controls, reset, m_note);
    connect(reset, &QPushButton::clicked, this, [this] { ResetPeakHold(); });
}

void BandsPane::Show(const WindowSettings& s) {
    m_controls->Show(s);
    const frequency::BandSettings b = BandSettingsOf(s);
    // Equal band settings skip reconfiguring, so a control change in another group leaves the
    // bands as they are.
    if (b == m_settings) return;
    m_settings = b;
    // Reconfigures with the stored rate, size and window.
    Configure(m_rate, m_fftSize, m_window);
}

void BandsPane::Configure(double rate, int fftSize, const frequency::WindowTable& window) {
    m_rate = rate;
    m_fftSize = fftSize;
    m_window = window;
    // Nothing is set up until both rate and size are positive; the values are kept for a later
    // Show.
    if (rate <= 0 || fftSize <= 0) return;
    m_bands.Configure(m_settings, fftSize, window, rate);
    // The note names the lowest band when some bands cannot be resolved at this size; otherwise it
    // is cleared.
    m_note->setText(m_bands.Unresolved() > 0 && !m_bands.Bands().empty()
                        ? QStringLiteral("Bands below %1 need a larger transform (Spectrum size in the analyzer).")
                              .arg(HzText(m_bands.Bands().front().lowHz))
                        : QString());
    update();
}

void BandsPane::Process(std::span<const double> power, double intervalS, double tS) {
    // With no bands set up, the spectra are dropped.
    if (!m_bands.Bands().empty()) m_bands.Process(power, intervalS, tS);
}

QByteArray BandsPane::Csv() const {
    // Levels and peaks go through PowerDb; Num leaves a cell empty where the result is not finite.
    QByteArray out = "mid_hz,low_hz,high_hz,level_db,peak_db\n";
    const auto bands = m_bands.Bands();
    for (size_t i = 0; i < bands.size(); ++i)
        out += Num(bands[i].midHz) + "," + Num(bands[i].lowHz) + "," + Num(bands[i].highHz) + "," +
               Num(frequency::PowerDb(m_bands.Levels()[i])) + "," + Num(frequency::PowerDb(m_bands.Peaks()[i])) + "\n";
    return out;
}

QRect BandsPane::PlotRect() const { return QRect(50, 44, std::max(16, width() - 70), std::max(16, height() - 44 - 60)); }

int BandsPane::Y(double db) const {
    const QRect r = PlotRect();
    // dB to a pixel row, clamped to -100..0: -50 dB sits halfway up and -120 dB at the bottom.
    return r.bottom() - int(std::lround((std::clamp(db, kBandsLowDb, 0.0) - kBandsLowDb) / -kBandsLowDb * r.height()));
}

void BandsPane::Refresh() {
    // Repainted only when a bar or a peak mark would move by a pixel, and
    // then the plot alone.
    const auto bands = m_bands.Bands();
    // A change in the number of bands forgets the drawn positions (filled with -1) and repaints
    // everything, labels included.
    if (m_drawn.size() != 2 * bands.size()) {
        m_drawn.assign(2 * bands.size(), -1);
        update();
        return;
    }
    bool moved = false;
    for (size_t i = 0; i < bands.size(); ++i) {
        const int level = Y(frequency::PowerDb(m_bands.Levels()[i])), peak = Y(frequency::PowerDb(m_bands.Peaks()[i]));
        // Each bar top and peak mark is compared at pixel resolution with what was last drawn.
        moved |= level != m_drawn[2 * i] || peak != m_drawn[2 * i + 1];
        m_drawn[2 * i] = level;
        m_drawn[2 * i + 1] = peak;
    }
    if (moved) update(PlotRect());
}

void BandsPane::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect r = PlotRect();
    // The area outside the plot is filled only when the dirty area reaches beyond it.
    if (!r.contains(e->rect())) p.fillRect(e->rect(), palette().window());
    p.fillRect(r, Qt::black);
    const auto bands = m_bands.Bands();
    if (bands.empty()) return;
    const double lo = kBandsLowDb, hi = 0;
    auto y = [&](double db) { return Y(db); };
    // Bars share the width equally; w may be fractional, so each bar's edges come from i*w and
    // (i+1)*w and neighbours meet without gaps.
    const double w = double(r.width()) / double(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        const int x0 = r.left() + int(i * w), x1 = r.left() + int((i + 1) * w) - 1;
        const int top = y(frequency::PowerDb(m_bands.Levels()[i]));
        p.fillRect(QRect(QPoint(x0, top), QPoint(x1, r.bottom())), QColor(60, 170, 110));
        p.fillRect(QRect(x0, y(frequency::PowerDb(m_bands.Peaks()[i])) - 1, x1 - x0 + 1, 2), Qt::yellow);
    }
    if (r.contains(e->rect())) return;  // new levels: the plot alone
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    for (double db = lo; db <= hi; db += 20)
        p.drawText(r.left() - 6 - fm.horizontalAdvance(QString::number(db)), y(db) + fm.ascent() / 2, QString::number(db));
    p.drawText(4, r.top() - 6, QStringLiteral("dBFS"));
    // A label every `step` bands keeps labels about 60 px apart: 31 bands over 620 px give w = 20,
    // so every third band is labelled.
    const size_t step = std::max<size_t>(1, size_t(std::ceil(60.0 / w)));
    for (size_t i = 0; i < bands.size(); i += step) {
        const double f = bands[i].midHz;
        const QString t = f >= 1000 ? QString::number(f / 1000, 'g', 3) + QStringLiteral("k") : QString::number(f, 'g', 3);
        p.drawText(r.left() + int((double(i) + 0.5) * w) - fm.horizontalAdvance(t) / 2, r.bottom() + 4 + fm.ascent(), t);
    }
    p.drawText(r.right() - 20, r.bottom() + 4 + 2 * fm.height(), QStringLiteral("Hz"));
}

// ---- Meters -----------------------------------------------------------------

MetersPane::MetersPane(AnalyzerModel& model, const std::function<void(const SettingRow&, double)>& changed,
                       QWidget* parent)
    : QWidget(parent), m_model(model) {
    m_controls = new AnalyzerPanel(changed, kMetersGroup);
    auto* reset = new QPushButton(QStringLiteral("&Reset"));
    LayOutView(this, m_controls, reset, nullptr);
    // Reset clears the model's meters and repaints everything at once.
    connect(reset, &QPushButton::clicked, this, [this] {
        m_model.Levels().Reset();
        Refresh(true);
    });
}

void MetersPane::Show(const WindowSettings& s) { m_controls->Show(s); }

MetersPane::Face MetersPane::FaceOf(int channel) const {
    const auto& m = m_model.Levels().Meter(channel);
    // Figures are compared in tenths of a dB, as they are shown; every non-finite value maps to
    // INT_MIN, so such values compare equal.
    auto tenths = [](double db) { return std::isfinite(db) ? int(std::lround(db * 10)) : INT_MIN; };
    // A sine's RMS times sqrt 2 equals its peak, so a sine's RMS reading matches its peak reading.
    const double rms = frequency::AmplitudeDb(m.Rms() * std::sqrt(2.0));
    return {BarX(rms), BarX(frequency::AmplitudeDb(m.PeakHoldValue())), tenths(rms),
            tenths(frequency::AmplitudeDb(m.SamplePeak())), tenths(frequency::AmplitudeDb(m.TruePeak())), m.Clipped()};
}

int MetersPane::BarX(double db) const {
    const double lo = -60, hi = 0;
    // -60..0 dB across BarWidth from kMeterLeft, clamped: -30 dB lands halfway.
    return kMeterLeft + int(std::lround((std::clamp(db, lo, hi) - lo) / (hi - lo) * BarWidth()));
}

// At least 60 px, leaving 20 px at the right.
int MetersPane::BarWidth() const { return std::max(60, width() - kMeterLeft - 20); }

// Channel rows start at y 50, are 60 px tall and repeat every 70 px; paintEvent and ClipRect use
// the same spacing.
QRect MetersPane::ChannelRect(int channel) const { return QRect(0, 50 + channel * 70, width(), 60); }

QRect MetersPane::LoudnessRect() const { return QRect(0, height() - 32, width(), 24); }

void MetersPane::Refresh(bool force) {
    const auto& levels = m_model.Levels();
    // The loudness line at most ten times a second of stream, as loudness
    // meters show it: libebur128 reads its whole 3 s window for each
    // short-term value.
    const auto& h = m_model.History();
    // One tenth of a second of samples, e.g. 4800 at 48000 Hz, and at least 1.
    const uint64_t step = std::max<uint64_t>(1, h.Rate() / 10);
    // Also runs when Total went backwards, which means the history started again.
    if (force || h.Total() < m_loudnessAt || h.Total() - m_loudnessAt >= step) {
        m_loudnessAt = h.Total();
        const auto& l = levels.Loudness();
        // Formatted without allocating (and in any locale as QString::number
        // would); a QString only when the line changed.
        std::array<char, 128> text{};
        char* out = text.data();
        char* const end = text.data() + text.size() - 1;
        // Copies without overrunning: `end` holds back the last char, so the zero-filled array
        // stays terminated.
        auto put = [&](const char* s) {
            while (*s && out < end) *out++ = *s++;
        };
        const double values[4] = {l.Momentary(), l.ShortTerm(), l.Integrated(), l.Range()};
        const char* names[4] = {"Momentary ", " LUFS   Short-term ", " LUFS   Integrated ", " LUFS   Range "};
        for (int i = 0; i < 4; ++i) {
            put(names[i]);
            // Non-finite values and lack of room both end in "--".
            const auto r = std::isfinite(values[i]) ? std::to_chars(out, end, values[i], std::chars_format::fixed, 1)
                                                    : std::to_chars_result{out, std::errc::value_too_large};
            if (r.ec == std::errc()) out = r.ptr;
            else put("--");
        }
        put(" LU");
        // The raw characters are compared, so an unchanged line neither builds a QString nor
        // repaints.
        if (text != m_loudnessShown) {
            // Painted by the pane: a label's new text would lay out the
            // whole tab widget again, and repaint it.
            m_loudnessShown = text;
            m_loudness = QString::fromLatin1(text.data());
            update(LoudnessRect());
        }
    }
    // Each channel's meter repainted when a bar, a mark, a figure shown or
    // the clip light would change.
    for (int c = 0; c < std::min(levels.Channels(), int(m_drawn.size())); ++c) {
        const Face now = FaceOf(c);
        // The face is compared as a whole, so a change in the bar, the hold mark, a figure or the
        // clip light repaints that row.
        if (force || !(now == m_drawn[size_t(c)])) update(ChannelRect(c));
        m_drawn[size_t(c)] = now;
    }
}

QByteArray MetersPane::Csv() const {
    const auto& levels = m_model.Levels();
    QByteArray out = "channel,rms_dbfs,sample_peak_dbfs,true_peak_dbtp,peak_hold_dbfs,clipped,momentary_lufs,"
                     "short_term_lufs,integrated_lufs,range_lu\n";
    const char* names[] = {"left", "right"};
    // Per channel, the integrated and range columns stay empty; only momentary and short-term are
    // given per channel.
    for (int c = 0; c < levels.Channels(); ++c) {
        const auto& m = levels.Meter(c);
        out += QByteArray(names[c]) + "," + Num(frequency::AmplitudeDb(m.Rms() * std::sqrt(2.0))) + "," +
               Num(frequency::AmplitudeDb(m.SamplePeak())) + "," + Num(frequency::AmplitudeDb(m.TruePeak())) + "," +
               Num(frequency::AmplitudeDb(m.PeakHoldValue())) + "," + (m.Clipped() ? "yes" : "no") + "," +
               Num(levels.Loudness().Momentary(c)) + "," + Num(levels.Loudness().ShortTerm(c)) + ",,\n";
    }
    const auto& l = levels.Loudness();
    // The programme: all channels together.
    out += "programme,,," + Num(frequency::AmplitudeDb(levels.TruePeak())) + ",,," + Num(l.Momentary()) + "," +
           Num(l.ShortTerm()) + "," + Num(l.Integrated()) + "," + Num(l.Range()) + "\n";
    return out;
}

// The clip light sits between the channel's name and its bar, on each channel's row.
QRect MetersPane::ClipRect(int channel) const { return QRect(90, 50 + channel * 70, 40, 18); }

void MetersPane::mousePressEvent(QMouseEvent* e) {
    for (int c = 0; c < m_model.Levels().Channels(); ++c)
        if (ClipRect(c).contains(e->position().toPoint())) {
            m_model.Levels().ResetClip(c);  // a click clears the latched clip indicator
            update();
        }
}

void MetersPane::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Clears only the dirty area; each row is then drawn from the model's current values, not from
    // the stored faces.
    p.fillRect(e->rect(), palette().window());
    const auto& levels = m_model.Levels();
    const int left = kMeterLeft, width = BarWidth();
    auto x = [&](double db) { return BarX(db); };
    const char* names[] = {"Left", "Right"};
    const QFontMetrics fm(font());
    for (int c = 0; c < levels.Channels(); ++c) {
        const auto& m = levels.Meter(c);
        const int y = 50 + c * 70;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(10, y + 14, QString::fromLatin1(names[c]));
        p.fillRect(ClipRect(c), m.Clipped() ? Qt::red : QColor(70, 70, 70));
        p.setPen(Qt::white);
        p.drawText(ClipRect(c), Qt::AlignCenter, QStringLiteral("CLIP"));
        const QRect bar(left, y, width, 18);
        p.fillRect(bar, Qt::black);
        const double rms = frequency::AmplitudeDb(m.Rms() * std::sqrt(2.0));
        p.fillRect(QRect(QPoint(left, y), QPoint(x(rms), y + 17)), QColor(60, 170, 110));
        const auto tp = frequency::AmplitudeDb(m.TruePeak());
        // The peak hold mark is 3 px wide and centred on its level.
        p.fillRect(QRect(x(frequency::AmplitudeDb(m.PeakHoldValue())) - 1, y, 3, 18), Qt::yellow);
        p.setPen(palette().color(QPalette::WindowText));
        auto db = [](double v) { return std::isfinite(v) ? QString::number(v, 'f', 1) : QStringLiteral("--"); };
        p.drawText(left, y + 22 + fm.ascent(),
                   QStringLiteral("RMS %1 dBFS   peak %2 dBFS   true peak %3 dBTP")
                       .arg(db(rms), db(frequency::AmplitudeDb(m.SamplePeak())), db(tp)));
    }
    p.setPen(palette().color(QPalette::WindowText));
    // The loudness line is the text that Refresh built.
    p.drawText(LoudnessRect().adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, m_loudness);
}

}  // namespace analyzer
