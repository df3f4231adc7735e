// Measure -> Response...: the response measurement's own window.
//
// Left: the sweep's settings (range, length, level, averages, reference
// channel), what is measured (a simulated chain, or the sound card on the
// program's chosen devices, which are shown and can be chosen here), Start
// with a progress bar across
// the run (lead-in, sweep, tail, analysis) and Cancel, the verdict of the last
// run in words; the overlays (every measurement made since the window opened
// and every one opened from a file: name, date, settings, in its colour, a
// check to show or hide it), Remove, normalise all at a frequency, the
// difference of two; the smoothing, the phase form and the distortion unit.
// Right: the plots, drawn with our own surface in device pixels (sharp at any
// pixel ratio) on four pages: magnitude, phase and group delay; distortion;
// impulse and step response; noise floor and margin. The mouse shows a
// cursor with every curve's value there; a drag across a plot zooms the
// frequency (or time) axis to it; a double click or Reset zoom goes back.
//
// File: open and save a measurement (response/MeasurementFile.h), export FRD,
// CSV and the impulse response as WAV (of the selected measurement, with the
// smoothing shown), the page shown as PNG or SVG, and the report as PDF
// (app/ResponseReport.h) on the printer settings' paper (the program's kept
// printer's paper, orientation and margins: SetReportLayoutSource). Every file is written
// through an OutputFile: complete or not at all.
//
// The run goes on a worker thread; a spoiled or cancelled run adds nothing.
// Through the sound card the run has the card to itself: the scope's
// acquisition is suspended for it (its monitor output would play into the
// sweep) and resumes afterwards (ResponseCardAccess).
#pragma once

#include <QMainWindow>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "response/Curves.h"
#include "response/Measurement.h"
#include "response/ResponsePlots.h"

class PaneSurface;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabBar;
class QVBoxLayout;
class ResponsePlotView;

// What the window asks of the program to measure through the sound card.
// Each part may be left empty: the server's default devices are then used,
// named as such, there is nothing to choose and nothing to take.
struct ResponseCardAccess {
    // The devices to measure on, by the server's names (empty: its default).
    std::function<std::pair<QString, QString>()> devices;
    // How the devices are shown ("Input: ... | Output: ...").
    std::function<QString()> describe;
    // Lets the user choose the devices (the program's Sound Devices dialog).
    std::function<void(QWidget* parent)> choose;
    // Takes the sound card from the scope for a run: false with the reason
    // when it cannot be had; then gives it back.
    std::function<bool(QString* why)> take;
    std::function<void()> giveBack;
};

class ResponseWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Page { Response, Distortion, Impulse, Noise };
    // What the run measures: the simulated device (the chain in Device) or
    // the sound card (the output played, both inputs recorded).
    enum class Through { Simulated, Card };

    explicit ResponseWindow(QWidget* parent = nullptr);
    ~ResponseWindow() override;

    void SetCardAccess(ResponseCardAccess access);
    // The report's paper: the kept printer settings' page layout when the
    // program has them (nothing: the default printer's paper).
    void SetReportLayoutSource(std::function<std::optional<QPageLayout>()> source) { m_reportLayout = std::move(source); }
    void SetThrough(Through through);
    Through MeasuredThrough() const;
    // Shows the devices the card's run uses (after a choice elsewhere).
    void UpdateCardDevices();

    // The run.
    void Start();
    void Cancel();
    bool Running() const { return m_worker.joinable(); }

    // The measurements kept (overlays), in the list's order.
    int Count() const { return int(m_entries.size()); }
    const resp::Measurement& MeasurementAt(int i) const { return m_entries[size_t(i)]->m; }
    void AddMeasurement(resp::Measurement m);
    void Remove(int index);
    void SetShown(int index, bool shown);
    int Selected() const;

    // What the plots show.
    void ShowPage(Page page);
    Page ShownPage() const { return m_page; }
    void SetSmoothing(const resp::Smoothing& s);
    void SetNormalise(bool on, double hz);
    void SetDifference(bool on, int a, int b);
    void ZoomTo(double from, double to);  // the x axis of the page shown
    void ResetZoom();
    void SetCursor(std::optional<double> x);

    // Draws the page shown at `width` x `height` device pixels and `dpr`; the
    // plots' labels go to `labels`, the plots themselves to `plots`.
    void DrawPage(PaneSurface& dc, int width, int height, double dpr, std::vector<resp::PlotLabel>* labels = nullptr,
                  std::vector<resp::Plot>* plots = nullptr);
    // The page as an image of `size` logical pixels at `dpr`.
    QImage Render(QSize size, double dpr);
    // The smallest size of the plots.
    static QSize MinimumPlotSize() { return {560, 440}; }

    // Files. False with the reason.
    bool OpenFile(const QString& path, QString* error);
    bool SaveFile(int index, const QString& path, QString* error);
    enum class Export { Frd, Csv, Wav, Png, Svg, Report };
    bool ExportFile(Export what, const QString& path, QString* error);

    // Widgets, for tests.
    QPushButton* StartButton() const { return m_start; }
    QPushButton* CancelButton() const { return m_cancelButton; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* Verdict() const { return m_verdict; }
    QListWidget* OverlayList() const { return m_list; }
    QLineEdit* DeviceEdit() const { return m_device; }
    QComboBox* ThroughBox() const { return m_through; }
    QLabel* CardDevicesLabel() const { return m_cardDevices; }
    QPushButton* CardDevicesButton() const { return m_chooseDevices; }
    QComboBox* LengthBox() const { return m_length; }
    QComboBox* ReferenceBox() const { return m_reference; }
    QComboBox* SmoothingBox() const { return m_smoothing; }
    ResponsePlotView* PlotView() const { return m_view; }

signals:
    // From the run: percent done and the stage's name ("lead-in", "sweep", "tail", "analysis").
    void ProgressChanged(int percent, const QString& stage);
    // The run ended: with a new measurement kept, or not.
    void RunFinished(bool kept);

private:
    struct Entry {
        resp::Measurement m;
        Rgb colour{};
        bool shown = true;
        resp::Curves curves;                      // smoothed as shown
        std::vector<double> noiseHz, noiseDb;     // the noise floor per 1/24 octave
    };
    void BuildUi();
    QGroupBox* BuildSweepBox();
    void BuildRunControls(QVBoxLayout* sideLayout);
    QGroupBox* BuildOverlayBox();
    QGroupBox* BuildShownBox();
    QWidget* BuildPlotSide();
    void BuildMenu();
    resp::RunSettings Settings() const;
    void Progress(resp::RunStage stage, double fraction);
    void Finished(resp::RunVerdict verdict, std::shared_ptr<resp::Measurement> m);
    // The worker's progress callback: `wait` holds the run until the window
    // has shown each step (the simulated run); a card's run only posts them.
    resp::RunProgress WorkerProgress(bool wait);
    void StopWorker();
    void GiveCardBack();
    void Recompute(Entry& e);
    void RefreshList();
    void Redraw();
    std::vector<resp::Shown> ShownNow(std::vector<resp::Curves>* extra);
    void AskAndDo(const QString& title, const QString& filter, const std::function<bool(const QString&, QString*)>& act,
                  bool save);
    void Mouse(int kind, QPointF devicePos);

    std::vector<std::unique_ptr<Entry>> m_entries;
    int m_made = 0;            // measurements made, for their names
    int m_colourNext = 0;
    Page m_page = Page::Response;
    resp::Smoothing m_smooth = resp::Smoothing::Octave(24);
    bool m_normalise = false;
    double m_normaliseHz = 1000;
    bool m_difference = false;
    int m_diffA = 0, m_diffB = 1;
    bool m_unwrapped = false;
    bool m_percent = false;
    bool m_highHarmonics = false;
    std::optional<std::pair<double, double>> m_zoom[4];
    std::optional<double> m_cursor;
    std::vector<resp::Plot> m_lastPlots;  // as last drawn, in device pixels
    std::optional<double> m_dragFrom;     // device x where a drag began
    double m_dragTo = 0;

    // The worker.
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    ResponseCardAccess m_card;
    std::function<std::optional<QPageLayout>()> m_reportLayout;
    bool m_cardTaken = false;
    int m_posted = -1;  // the last percent a card's run posted (worker thread)
    std::condition_variable m_acked;
    bool m_ack = false, m_closing = false;

    // Widgets.
    QDoubleSpinBox *m_f1 = nullptr, *m_f2 = nullptr, *m_level = nullptr, *m_normaliseAt = nullptr;
    QComboBox *m_length = nullptr, *m_reference = nullptr, *m_smoothing = nullptr, *m_phase = nullptr,
              *m_unit = nullptr, *m_diffABox = nullptr, *m_diffBBox = nullptr;
    QSpinBox* m_averages = nullptr;
    QLineEdit* m_device = nullptr;
    QComboBox* m_through = nullptr;
    QLabel* m_cardDevices = nullptr;
    QPushButton* m_chooseDevices = nullptr;
    QPushButton *m_start = nullptr, *m_cancelButton = nullptr, *m_remove = nullptr, *m_reset = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_verdict = nullptr;
    QListWidget* m_list = nullptr;
    QCheckBox *m_normaliseBox = nullptr, *m_diffBox = nullptr, *m_harmonicsBox = nullptr;
    QTabBar* m_tabs = nullptr;
    ResponsePlotView* m_view = nullptr;
};

// The plots' widget: paints through the window's DrawPage in device pixels.
class ResponsePlotView : public QWidget {
    Q_OBJECT
public:
    explicit ResponsePlotView(QWidget* parent = nullptr);
    std::function<void(PaneSurface&, int, int, double)> draw;
    std::function<void(int, QPointF)> mouse;  // 0 press, 1 move, 2 release, 3 leave, 4 double click; device pixels
    double Ratio() const { return m_ratio; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    double m_ratio = 1;
};
