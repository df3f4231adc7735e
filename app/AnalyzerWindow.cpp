/*
 * Builds the analyzer main window, with the scope and spectrum plots in a vertical splitter beside
 * the measurements table and the settings panel in a scroll area on the right, all driven by an
 * AnalyzerController that holds the settings and does the work. A change from the panel, the views
 * window or code goes through ApplySettings. When the controller takes it, the panel, the plots
 * and any open views window show it again and settingsApplied is emitted. A timer runs while the
 * window is shown and calls Tick, which asks the controller to update only the visible parts and
 * invalidates the plots whose data changed.
 */
#include "app/AnalyzerWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>

#include "analyzer/AnalyzerExport.h"
#include "app/AnalyzerKeys.h"
#include "app/AnalyzerPanel.h"
#include "app/AnalyzerViews.h"
#include "app/MeasurementTable.h"
#include "app/KeyOverview.h"
#include "app/PlotZoom.h"

namespace analyzer {

namespace {

// 50 ms between ticks gives 20 display updates a second while the timer runs.
constexpr int kTickMs = 50;

// Takes `now` as the kept value; answers whether it differed.
template <class T>
bool Keep(T& kept, T now) {
    // The plot fill callbacks return this answer, so the widget learns whether the still part
    // differs from the one it last kept.
    if (kept == now) return false;
    kept = std::move(now);
    return true;
}

}  // namespace

AnalyzerWindow::AnalyzerWindow(AnalyzerModel& model, std::unique_ptr<QSettings> settings, QWidget* parent)
    : QMainWindow(parent), m_control(model, std::move(settings)) {
    setWindowTitle(QStringLiteral("Analyzer"));
    // With delete-on-close off, closing only hides the window, so the window and its controller
    // outlive the close and can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The default asker picks its filter from the suggested name: a .csv suggestion offers CSV
    // files, and any other name offers the picture formats. SetFileAsker can replace it.
    m_askFile = [](QWidget* parent, const QString& suggested) {
        const bool csv = suggested.endsWith(QLatin1String(".csv"));
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), suggested,
                                            csv ? QStringLiteral("CSV files (*.csv);;All files (*)")
                                                : QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)"));
    };
    // BuildLayout places the widgets BuildViews made, and ShowSettings needs the panel BuildLayout
    // makes, so this order is required.
    BuildViews();
    BuildLayout();
    BuildMenus();
    InstallPlotZoom(*this);
    InstallKeyOverview(*this);
    InstallAnalyzerKeys(*this);
    // Done once here so the controls and the hidden or shown parts match the loaded settings
    // before the first tick.
    ShowSettings();
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &AnalyzerWindow::Tick);
    resize(1100, 720);
}

AnalyzerWindow::~AnalyzerWindow() = default;

QTableWidget* AnalyzerWindow::Table() const { return m_table; }

void AnalyzerWindow::BuildViews() {
    m_scopeView = new PlotWidget(
        [this](int w, int h, double dpr) {
            m_control.FillScopePlot(m_scopePlot, w, h, dpr);
            m_control.FollowPersistence(m_scopePlot);
            ++m_plotsDrawn;
            return Keep(m_scopeStill, ScopeStillOf(m_scopePlot));
        },
        [this](PaneSurface& dc) { DrawScopeStill(dc, m_scopeStill); },
        [this](PaneSurface& dc) { DrawScopeMoving(dc, m_scopePlot); },
        [this](PlotWidget::MouseEvent what, QPointF pos) { ScopeMouse(what, pos); });
    m_scopeView->SetKeyHandler([this](int key) {
        // A scope key may change settings, so the settings are compared before and after, and the
        // panel and plots are refreshed only when they differ.
        const WindowSettings before = Settings();
        const bool used = m_control.ScopeKey(key);
        if (!(Settings() == before)) Refresh();
        return used;
    });
    m_scopeView->setFocusPolicy(Qt::StrongFocus);
    m_scopeView->setMinimumSize(240, 140);  // the smallest size the labels are laid out for
    m_scopeView->setToolTip(QStringLiteral("Drag the trigger marker or a cursor; with the focus, the arrow keys move "
                                           "the last one dragged and Space picks another"));
    m_spectrumView = new PlotWidget(
        [this](int w, int h, double dpr) {
            // The mouse's x (empty after Leave) is passed so the plot can carry the per-channel
            // readout at the cursor.
            m_control.FillSpectrumPlot(m_spectrumPlot, w, h, dpr, m_spectrumCursorX);
            ++m_plotsDrawn;
            return Keep(m_spectrumStill, SpectrumStillOf(m_spectrumPlot));
        },
        [this](PaneSurface& dc) { DrawSpectrumStill(dc, m_spectrumStill); },
        [this](PaneSurface& dc) { DrawSpectrumMoving(dc, m_spectrumPlot); },
        [this](PlotWidget::MouseEvent what, QPointF pos) { SpectrumMouse(what, pos); });
    m_spectrumView->setMinimumSize(240, 140);  // the smallest size the labels are laid out for
    m_spectrumView->setToolTip(QStringLiteral(
        "Move the mouse over the spectrum to read each channel's level. Click to place a marker on the nearest peak "
        "(up to four), drag it; \u2190 \u2192 next peak, Space next marker, D against marker 1, Del remove, Esc all"));
    m_spectrumView->SetKeyHandler([this](int key) {
        // A used spectrum key only redraws this view; settings are not compared and the panel is
        // not shown again.
        const bool used = m_control.SpectrumKey(key);
        if (used) m_spectrumView->Invalidate();
        return used;
    });
    m_table = new MeasurementTable;
}

void AnalyzerWindow::BuildLayout() {
    auto* plots = new QSplitter(Qt::Vertical);
    plots->addWidget(m_scopeView);
    plots->addWidget(m_spectrumView);
    auto* central = new QSplitter(Qt::Horizontal);
    central->addWidget(plots);
    central->addWidget(m_table);
    // The plots take what the table (as wide as its values) leaves.
    central->setStretchFactor(0, 1);
    central->setStretchFactor(1, 0);
    central->setSizes({100000, m_table->WholeWidth()});

    auto* outer = new QWidget;
    auto* layout = new QHBoxLayout(outer);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(central, 1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_panel = new AnalyzerPanel(
        [this](const SettingRow& row, double value) { ApplySettings(SetFromControl(Settings(), row, value)); });
    m_panel->AddTopBox(BuildAcquisitionBox());
    auto* reset = new QPushButton(QStringLiteral("Reset"));
    reset->setToolTip(QStringLiteral("Start the peak hold afresh"));
    connect(reset, &QPushButton::clicked, this, [this] {
        m_control.ResetPeakHold();
        m_spectrumView->Invalidate();
    });
    // The Reset button sits beside the panel's peakHold row.
    m_panel->AddBeside("peakHold", reset);
    scroll->setWidget(m_panel);
    layout->addWidget(scroll);
    setCentralWidget(outer);
    // As wide as the controls need, with room for the scroll bar that shows
    // when they are taller than the window: nothing cut at either edge.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's minimum width plus the scroll bar's extent plus 2 pixels. For example, a 260 px
    // panel with a 16 px bar gives 278, and the maximum is then raised to 300.
    scroll->setMinimumWidth(m_panel->minimumSizeHint().width() +
                            scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll) + 2);
    scroll->setMaximumWidth(std::max(300, scroll->minimumWidth()));
}

// Run state and run control.
QWidget* AnalyzerWindow::BuildAcquisitionBox() {
    auto* box = new QGroupBox(QStringLiteral("Acquisition"));
    auto* f = new QFormLayout(box);
    m_stateLabel = new QLabel;
    m_stateLabel->setObjectName(QStringLiteral("runState"));
    f->addRow(QStringLiteral("State:"), m_stateLabel);
    m_formatNote = new QLabel;
    m_formatNote->setObjectName(QStringLiteral("formatNote"));
    m_formatNote->setWordWrap(true);
    f->addRow(QStringLiteral("Format:"), m_formatNote);
    auto* buttons = new QHBoxLayout;
    m_runStop = new QPushButton(QStringLiteral("Stop"));
    m_runStop->setToolTip(QStringLiteral("Stop the display on the current picture, or run it again"));
    auto* single = new QPushButton(QStringLiteral("Single"));
    single->setToolTip(QStringLiteral("Show the next triggered trace, then stop"));
    buttons->addWidget(m_runStop);
    buttons->addWidget(single);
    f->addRow(buttons);
    // One button toggles: it shows the action its next click will take.
    connect(m_runStop, &QPushButton::clicked, this, [this] { SetPaused(!Paused()); });
    connect(single, &QPushButton::clicked, this, [this] { ArmSingle(); });
    return box;
}

void AnalyzerWindow::ShowSettings() {
    const WindowSettings& s = Settings();
    m_panel->Show(s);
    m_scopeView->setVisible(s.showScope);
    m_spectrumView->setVisible(s.showSpectrum);
    m_table->setVisible(s.showTable);
    // The views window exists only once OpenViews made it, so until then nothing else is shown
    // here.
    if (auto* views = findChild<AnalyzerViewsWindow*>()) views->Show(s);
}

void AnalyzerWindow::ApplySettings(const WindowSettings& s) {
    // When the controller does not take the settings, nothing is redrawn and no signal is emitted.
    if (!m_control.Apply(s)) return;
    Refresh();
    emit settingsApplied();
}

void AnalyzerWindow::SetDeviceFormat(const PcmFormat& device) {
    WindowSettings s = Settings();
    // Only the device format is replaced; every other setting stays as it is.
    s.deviceFormat = device;
    ApplySettings(s);
}

void AnalyzerWindow::ShowFormatNote(const QString& text) { m_formatNote->setText(text); }

void AnalyzerWindow::Refresh() {
    ShowSettings();
    m_scopeView->Invalidate();
    m_spectrumView->Invalidate();
}

void AnalyzerWindow::SetPaused(bool paused) {
    m_control.SetPaused(paused);
    m_runStop->setText(paused ? QStringLiteral("Run") : QStringLiteral("Stop"));
    m_stateLabel->setText(m_control.RunStateText());
    m_scopeView->Invalidate();
}

// Arming may change settings, so they are compared as for the scope keys. The display is then run
// so the next triggered trace can show.
void AnalyzerWindow::ArmSingle() {
    const WindowSettings before = Settings();
    m_control.ArmSingle();
    if (!(Settings() == before)) Refresh();
    SetPaused(false);
}

AnalyzerViewsWindow* AnalyzerWindow::OpenViews() {
    // Made once as a child of this window. Its changes go through ApplySettings, so both windows
    // show the same settings.
    auto* views = findChild<AnalyzerViewsWindow*>();  // one, made on first use (app/AnalyzerViews.h)
    if (!views) {
        views = new AnalyzerViewsWindow(Model(), this);
        views->FollowSettings(Settings(), [this](const WindowSettings& s) { ApplySettings(s); });
    }
    views->show();
    views->raise();
    return views;
}

void AnalyzerWindow::Tick() {
    // A minimised window shows nothing (where the window system does not
    // hide it, and so stop the timer, on minimising).
    const bool shown = !isMinimized();
    const WindowSettings& s = Settings();
    // Each part is computed only when the window is not minimised, its setting shows it and its
    // widget is visible. A hidden table, for example, costs no measurement work.
    const AnalyzerController::Updated u =
        m_control.Update(shown && s.showScope && m_scopeView->isVisible(),
                         shown && s.showSpectrum && m_spectrumView->isVisible(), shown && s.showTable && m_table->isVisible());
    if (u.trace) m_scopeView->Invalidate();
    if (u.spectrum) m_spectrumView->Invalidate();
    if (u.table) {
        // The table has two channel columns, and the math column is filled only while a math name
        // is set.
        for (int c = 0; c < 2; ++c) m_table->ShowColumn(c, m_control.MeasurementColumn(c));
        m_table->ShowMath(m_control.MathName());
        if (!m_control.MathName().isEmpty()) m_table->ShowColumn(MeasurementTable::kMathColumn, m_control.MathMeasurementColumn());
    }
    const QString state = m_control.RunStateText();
    // The text is set, and the scope is drawn again, only when the run state's text changed since
    // the last tick.
    if (m_stateLabel->text() != state) {
        m_stateLabel->setText(state);
        m_scopeView->Invalidate();
    }
}

void AnalyzerWindow::ScopeMouse(PlotWidget::MouseEvent what, QPointF pos) {
    switch (what) {
    case PlotWidget::MouseEvent::Press: m_control.ScopePress(m_scopePlot, pos); break;
    case PlotWidget::MouseEvent::Move:
        // Refresh runs only when the move answers true, so the panel and plots follow a drag that
        // changed settings.
        if (m_control.ScopeMove(m_scopePlot, pos)) Refresh();
        break;
    case PlotWidget::MouseEvent::Release:
    case PlotWidget::MouseEvent::Leave: m_control.ScopeRelease(); break;
    }
}

void AnalyzerWindow::SpectrumMouse(PlotWidget::MouseEvent what, QPointF pos) {
    // The cursor x kept for the next fill; Leave clears it so no readout remains. Every mouse
    // event redraws the spectrum.
    if (what == PlotWidget::MouseEvent::Leave) m_spectrumCursorX.reset();
    else m_spectrumCursorX = pos.x();
    if (what == PlotWidget::MouseEvent::Press) m_control.SpectrumPress(m_spectrumPlot, pos);
    if (what == PlotWidget::MouseEvent::Move) m_control.SpectrumMove(m_spectrumPlot, pos);
    if (what == PlotWidget::MouseEvent::Release || what == PlotWidget::MouseEvent::Leave) m_control.SpectrumRelease();
    m_spectrumView->Invalidate();
}

bool AnalyzerWindow::ExportSpectrumCsv(const QString& path, QString* error) {
    return WriteWholeFile(path, m_control.SpectrumCsvText(), error);
}

bool AnalyzerWindow::ExportMeasurementsCsv(const QString& path, QString* error) {
    return WriteWholeFile(path, m_control.MeasurementsCsvText(), error);
}

void AnalyzerWindow::ExportWithDialog(bool spectrum) {
    // An empty path means the dialog was cancelled, so nothing is written and no warning shows.
    const QString path = m_askFile(this, spectrum ? QStringLiteral("spectrum.csv") : QStringLiteral("measurements.csv"));
    if (path.isEmpty()) return;
    QString error;
    const bool ok = spectrum ? ExportSpectrumCsv(path, &error) : ExportMeasurementsCsv(path, &error);
    if (!ok) QMessageBox::warning(this, windowTitle(), error);
}

void AnalyzerWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // The timer starts only when ticking is on. Hiding stops it either way, so a hidden window
    // does no display work.
    if (m_ticking) m_timer.start();
}

void AnalyzerWindow::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    m_timer.stop();
}

void AnalyzerWindow::closeEvent(QCloseEvent* e) {
    // Settings are saved on each close, since closing only hides the window.
    m_control.Save();
    QMainWindow::closeEvent(e);
}

}  // namespace analyzer
