// The analyzer window (View > Analyzer): a resizable window beside the
// classic form, fed by the same stream of blocks through an AnalyzerModel.
// It shows a two-channel scope, the spectrum and a measurements table, each
// of which can be hidden; a display timer (20 updates a second while the
// window is visible) recomputes only what the visible parts need and redraws
// a plot only when its data or settings changed. The work is the
// controller's (analyzer/AnalyzerController.h); the settings, kept under
// "Analyzer/", and their panel come from the settings table.
#pragma once

#include <QMainWindow>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "analyzer/AnalyzerController.h"
#include "analyzer/AnalyzerModel.h"
#include "analyzer/AnalyzerPlots.h"
#include "analyzer/AnalyzerSettings.h"
#include "app/PlotWidget.h"

class QIODevice;
class QLabel;
class QMenu;
class QPainter;
class QPrinter;
class QPushButton;
class QTableWidget;

namespace analyzer {

class AnalyzerPanel;
class AnalyzerViewsWindow;
class MeasurementTable;

class AnalyzerWindow : public QMainWindow {
    Q_OBJECT
public:
    // `settings`: where the settings live (default: the program's own).
    explicit AnalyzerWindow(AnalyzerModel& model, std::unique_ptr<QSettings> settings = nullptr,
                            QWidget* parent = nullptr);
    ~AnalyzerWindow() override;

    AnalyzerModel& Model() { return m_control.Model(); }
    const WindowSettings& Settings() const { return m_control.Settings(); }
    // Changes settings as the controls would (the controls follow).
    void ApplySettings(const WindowSettings& s);

    // One display update, as the timer runs it.
    void Tick();
    // Off: the timer stays stopped and Tick is called by hand (benchmarks).
    void SetTicking(bool on) {
        m_ticking = on;
        if (on && isVisible()) m_timer.start();
        else m_timer.stop();
    }
    int PlotsDrawn() const { return m_plotsDrawn; }

    // The window's parts, for tests and the screenshot.
    PlotWidget* ScopeView() const { return m_scopeView; }
    PlotWidget* SpectrumView() const { return m_spectrumView; }
    QTableWidget* Table() const;
    QLabel* RunStateLabel() const { return m_stateLabel; }
    // The plot structs last drawn.
    const ScopePlot& LastScopePlot() const { return m_scopePlot; }
    const SpectrumPlot& LastSpectrumPlot() const { return m_spectrumPlot; }
    const Persistence& ScopePersistence() const { return m_control.ScopePersistence(); }

    // CSV export (the File menu asks for the file with `askFile`).
    bool ExportSpectrumCsv(const QString& path, QString* error);
    bool ExportMeasurementsCsv(const QString& path, QString* error);
    using FileAsker = std::function<QString(QWidget* parent, const QString& suggestedName)>;
    void SetFileAsker(FileAsker asker) { m_askFile = std::move(asker); }

    // Reference traces (the References menu, app/AnalyzerReferences.cpp):
    // the current spectrum or trace of a channel stored under a name made
    // of the channel, the kind and the time; saved to and loaded from a file.
    ReferenceTraces& References() { return m_control.References(); }
    bool StoreReference(Reference::Kind kind, int channel);
    bool SaveReferences(const QString& path, QString* error);
    bool LoadReferences(const QString& path, QString* error);

    // Capture files (File menu, app/AnalyzerCapture.cpp): the acquisition
    // with its settings and references saved; one opened is shown paused.
    bool SaveCapture(const QString& path, QString* error);
    bool OpenCapture(const QString& path, QString* error);

    // The picture of the scope and spectrum as shown (File menu,
    // --export-analyzer; app/AnalyzerPicture.cpp): by the name's ending.
    enum class PictureFormat { Png, Svg, Pdf };
    static std::optional<PictureFormat> PictureFormatOf(const QString& path);
    bool WritePicture(PictureFormat format, QIODevice& device, QString* why);
    bool ExportPicture(const QString& path, QString* error);
    bool PrintPicture(QPrinter& printer);

    // Run / Stop of the display, and re-arming single mode.
    void SetPaused(bool paused);
    bool Paused() const { return m_control.Paused(); }
    void ArmSingle();
    // View > Spectrogram, Bands & Meters: the views window, made on first use, shown.
    AnalyzerViewsWindow* OpenViews();

    // The format the analyzer measures in (app/AnalyzerFormatLink.h): the
    // device's, which the Format box offers as the default, and the line
    // that tells which format runs.
    void SetDeviceFormat(const PcmFormat& device);
    void ShowFormatNote(const QString& text);
    QLabel* FormatNoteLabel() const { return m_formatNote; }

signals:
    // The settings changed (by the controls or ApplySettings).
    void settingsApplied();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void BuildViews();
    void BuildLayout();
    QWidget* BuildAcquisitionBox();
    // The menu bar, one function per menu (app/AnalyzerMenus.cpp; the
    // References menu in app/AnalyzerReferences.cpp).
    void BuildMenus();
    void BuildFileMenu(QMenu* file);
    void BuildViewMenu(QMenu* view);
    void BuildScopeMenu(QMenu* scope);
    void BuildSpectrumMenu(QMenu* spectrum);
    void BuildReferenceMenu(QMenu* menu);
    void BuildCaptureMenu(QMenu* file);
    void BuildPictureMenu(QMenu* file);
    QSize PictureSize();
    void PaintPicture(QPainter& painter);
    // The controls and views follow the settings.
    void ShowSettings();
    // After a change of settings: the controls follow, the plots are drawn again.
    void Refresh();
    void ExportWithDialog(bool spectrum);
    void ScopeMouse(PlotWidget::MouseEvent what, QPointF pos);
    void SpectrumMouse(PlotWidget::MouseEvent what, QPointF pos);

    AnalyzerController m_control;
    QTimer m_timer;
    bool m_ticking = true;
    int m_plotsDrawn = 0;
    FileAsker m_askFile;

    PlotWidget* m_scopeView = nullptr;
    PlotWidget* m_spectrumView = nullptr;
    MeasurementTable* m_table = nullptr;
    AnalyzerPanel* m_panel = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_formatNote = nullptr;
    QPushButton* m_runStop = nullptr;
    ScopePlot m_scopePlot;
    SpectrumPlot m_spectrumPlot;
    ScopeStill m_scopeStill;        // the still layers the views hold
    SpectrumStill m_spectrumStill;
    std::optional<double> m_spectrumCursorX;
};

}  // namespace analyzer
