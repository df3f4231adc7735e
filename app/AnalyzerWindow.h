// The analyzer window (View > Analyzer): a resizable window beside the
// classic form, fed by the same stream of blocks through an AnalyzerModel.
// It shows a two-channel scope, the spectrum and a measurements table, each
// of which can be hidden; a display timer (20 updates a second while the
// window is visible) recomputes only what the visible parts need and redraws
// a plot only when its data or settings changed. Settings are kept in
// QSettings under "Analyzer/".
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>

#include "analyzer/AnalyzerModel.h"
#include "analyzer/AnalyzerPlots.h"
#include "platform/QPainterSurface.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

class QSpinBox;
class QTableWidget;

namespace analyzer {

// Everything the user sets in the window, as stored in the settings.
struct WindowSettings {
    bool show[2] = {true, true};
    int timeIndex = 6;              // into TimePerDivTable()
    int unitsIndex[2] = {10, 10};   // into UnitsPerDivTable()
    double position[2] = {0, 0};    // divisions
    int triggerSource = 0;
    int triggerEdge = 0;            // 0 rising, 1 falling
    int triggerMode = 0;            // 0 auto, 1 normal, 2 single
    double triggerLevel = 0;        // full-scale units
    double preTriggerPercent = 50;
    bool timeCursors = false, levelCursors = false;
    double cursorT[2] = {-2e-3, 2e-3};
    double cursorV[2] = {-0.25, 0.25};
    bool showScope = true, showSpectrum = true, showTable = true;
    int fftSize = 8192;
    int window = int(frequency::WindowKind::Hann);
    int overlapIndex = 1;           // 0 %, 50 %, 75 % of a transform
    bool db = true;
    bool density = false;           // with db: dBFS/Hz instead of the sine-calibrated dBFS
    bool logFrequency = true;
    int averaging = 0;              // 0 none, 1 exponential, 2 over N
    int averageCount = 8;
    double timeConstantS = 1.0;
    bool peakHold = false;
    double voltsAtFullScale[2] = {0, 0};  // 0: not calibrated
    double probeFactor[2] = {1, 1};

    void Load(QSettings& s);
    void Save(QSettings& s) const;
    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// Seconds per division, 10 us ... 1 s in 1-2-5 steps; units per division
// 100 u ... 10 in 1-2-5 steps.
std::span<const double> TimePerDivTable();
std::span<const double> UnitsPerDivTable();

class PlotWidget;

class AnalyzerWindow : public QMainWindow {
    Q_OBJECT
public:
    // `settings`: where the settings live (default: the program's own).
    explicit AnalyzerWindow(AnalyzerModel& model, std::unique_ptr<QSettings> settings = nullptr,
                            QWidget* parent = nullptr);
    ~AnalyzerWindow() override;

    AnalyzerModel& Model() { return m_model; }
    const WindowSettings& Settings() const { return m_settings; }
    // Changes settings as the controls would (the controls follow).
    void ApplySettings(const WindowSettings& s);

    // One display update, as the timer runs it.
    void Tick();
    int PlotsDrawn() const { return m_plotsDrawn; }

    // The window's parts, for tests and the screenshot.
    PlotWidget* ScopeView() const { return m_scopeView; }
    PlotWidget* SpectrumView() const { return m_spectrumView; }
    QTableWidget* Table() const { return m_table; }
    QLabel* RunStateLabel() const { return m_stateLabel; }
    // The plot structs last drawn.
    const ScopePlot& LastScopePlot() const { return m_scopePlot; }
    const SpectrumPlot& LastSpectrumPlot() const { return m_spectrumPlot; }

    // CSV export (the File menu asks for the file with `askFile`).
    bool ExportSpectrumCsv(const QString& path, QString* error);
    bool ExportMeasurementsCsv(const QString& path, QString* error);
    using FileAsker = std::function<QString(QWidget* parent, const QString& suggestedName)>;
    void SetFileAsker(FileAsker asker) { m_askFile = std::move(asker); }

    // Run / Stop of the display, and re-arming single mode.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }
    void ArmSingle();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void BuildControls();
    void BuildMenus();
    void ControlsFromSettings();
    void SettingsFromControls();
    // Pushes changed settings into the model (only the parts that changed).
    void ApplyToModel(const WindowSettings& previous, bool force);
    void UpdateTable();
    void FillScopePlot(int width, int height, double dpr);
    void FillSpectrumPlot(int width, int height, double dpr);
    void ExportWithDialog(bool spectrum);
    QString RunStateText() const;

    // Mouse on the plots.
    void ScopeMouse(int kind, QPointF pos);
    void SpectrumMouse(int kind, QPointF pos);
    // Keys on the scope: Space picks the trigger level or a shown cursor,
    // the arrows move it by a tenth of a division.
    bool ScopeKey(int key);

    AnalyzerModel& m_model;
    std::unique_ptr<QSettings> m_store;
    WindowSettings m_settings;
    bool m_updatingControls = false;
    bool m_paused = false;
    QTimer m_timer;
    int m_plotsDrawn = 0;
    unsigned m_ticks = 0;
    static constexpr uint64_t kNoTable = ~uint64_t(0);
    uint64_t m_tableTotal = kNoTable;  // the stream's frame count at the last table refresh
    FileAsker m_askFile;

    PlotWidget* m_scopeView = nullptr;
    PlotWidget* m_spectrumView = nullptr;
    QTableWidget* m_table = nullptr;
    int m_tableWidth = 0;  // the table's width with both columns whole
    QLabel* m_stateLabel = nullptr;
    ScopePlot m_scopePlot;
    SpectrumPlot m_spectrumPlot;
    ScopeStill m_scopeStill;        // the still layers the views hold
    SpectrumStill m_spectrumStill;
    std::optional<double> m_spectrumCursorX;
    int m_drag = -1;      // what the mouse drags on the scope
    int m_selected = 0;   // what the keys move (the last one dragged)

    // Controls.
    QCheckBox* m_show[2] = {};
    QComboBox* m_units[2] = {};
    QDoubleSpinBox* m_position[2] = {};
    QComboBox* m_time = nullptr;
    QComboBox* m_trigSource = nullptr;
    QComboBox* m_trigEdge = nullptr;
    QComboBox* m_trigMode = nullptr;
    QDoubleSpinBox* m_trigLevel = nullptr;
    double m_trigLevelShown = 0;  // what ControlsFromSettings put into it
    QSpinBox* m_preTrigger = nullptr;
    QPushButton* m_runStop = nullptr;
    QPushButton* m_single = nullptr;
    QCheckBox* m_timeCursors = nullptr;
    QCheckBox* m_levelCursors = nullptr;
    QComboBox* m_fftSize = nullptr;
    QComboBox* m_window = nullptr;
    QComboBox* m_overlap = nullptr;
    QComboBox* m_scale = nullptr;
    QComboBox* m_axis = nullptr;
    QComboBox* m_averaging = nullptr;
    QSpinBox* m_averageCount = nullptr;
    QDoubleSpinBox* m_timeConstant = nullptr;
    QCheckBox* m_peakHold = nullptr;
    QDoubleSpinBox* m_vfs[2] = {};
    QDoubleSpinBox* m_probe[2] = {};
    QAction* m_viewScope = nullptr;
    QAction* m_viewSpectrum = nullptr;
    QAction* m_viewTable = nullptr;
};

// A plot drawn through a PaneSurface at the device's pixel ratio, in two
// layers: the still one (background, grid, scale texts) is kept in an image
// and drawn again only when it changed; each paint puts that image on the
// device and draws the moving layer (traces, marks, cursors) over it.
class PlotWidget : public QWidget {
    Q_OBJECT
public:
    // Makes the plot ready for a drawing of width x height device pixels at
    // `dpr`; answers whether its still layer changed since the last call.
    using Prepare = std::function<bool(int width, int height, double dpr)>;
    using Layer = std::function<void(PaneSurface& dc)>;
    using Mouse = std::function<void(int kind, QPointF pos)>;  // kind: 0 press, 1 move, 2 release, 3 leave
    using Key = std::function<bool(int key)>;                 // true when the key was used
    PlotWidget(Prepare prepare, Layer still, Layer moving, Mouse mouse, QWidget* parent = nullptr);
    void SetKeyHandler(Key key) { m_key = std::move(key); }
    // Draws again at the next paint.
    void Invalidate();
    QSize sizeHint() const override { return {720, 260}; }
    // The device pixel ratio of the last drawing.
    double LastRatio() const { return m_ratio; }
    // The plot at this widget's size and `dpr` as a paint draws it, in an
    // image of its own.
    QImage Render(double dpr);
    // How many times the still layer was drawn.
    int StillDrawn() const { return m_stillDrawn; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    // Makes the plot ready after a change (the still image drawn again when
    // it changed), then paints both layers.
    void MakeReady(double dpr);
    void Paint(QPainter& painter, double dpr);

    Prepare m_prepare;
    Layer m_still, m_moving;
    Mouse m_mouse;
    Key m_key;
    QImage m_stillImage;
    int m_stillDrawn = 0;
    bool m_valid = false;
    double m_ratio = 1;
    SurfaceCache m_surfaceCache;  // pens and fonts from one drawing to the next
};

}  // namespace analyzer
