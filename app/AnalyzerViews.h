// The analyzer's further views in a window of their own (View > Spectrogram,
// Bands && Meters in the analyzer window): a scrolling spectrogram, a
// fractional-octave band analyzer and level / loudness meters, all read
// from the analyzer's model.
//
// The spectrogram and the bands take their own transforms of the model's
// history in hops of the analyzer's spectrum settings (size, window,
// overlap), so every hop gives a column and a band update whatever the
// display rate. The spectrogram keeps its history in a preallocated ring and
// scrolls its image, drawing only the columns that are new at each tick.
// Only the shown view is drawn, and only where it changed (the spectrogram's
// plot, a band plot whose bars moved, a meter's row); the spectrogram's
// ring is fed behind the other tabs too, so its history has no holes.
//
// Each view's settings are rows of the analyzer's settings table (groups
// "Spectrogram", "Bands" and "Meters", analyzer/ViewSettings.h), shown as a
// line of controls above the view: opened from the analyzer window, a change
// goes to that window's settings, which are remembered with its others.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "analyzer/AnalyzerSettings.h"

#include "frequency/OctaveBands.h"
#include "frequency/Spectrogram.h"
#include "frequency/SpectrumAnalyzer.h"

class AnalyzerModel;
class QCheckBox;
class QLabel;
class QTabWidget;

namespace analyzer {

class AnalyzerPanel;
class SpectrogramPane;
class BandsPane;
class MetersPane;

class AnalyzerViewsWindow : public QWidget {
    Q_OBJECT
public:
    explicit AnalyzerViewsWindow(AnalyzerModel& model, QWidget* parent = nullptr);
    ~AnalyzerViewsWindow() override;

    // The views' settings; a change of a control is handed to `changed`
    // (which shows the settings again) instead of being shown at once.
    using SettingsChanged = std::function<void(const WindowSettings&)>;
    void FollowSettings(const WindowSettings& s, SettingsChanged changed);
    // The controls and the views show `s`.
    void Show(const WindowSettings& s);
    const WindowSettings& Settings() const { return m_shown; }

    // One display update, as the timer runs it (every 40 ms while the
    // window is shown): new hops transformed, the shown view brought up to
    // date and repainted where it changed.
    void Tick();
    // Off: the timer stays stopped and Tick is called by hand (benchmarks).
    void SetTicking(bool on);

    // The shown view as a PNG image, an SVG drawing or CSV (File menu), written all or
    // nothing. False with a one-line reason.
    bool ExportPng(const QString& path, QString* error);
    bool ExportSvg(const QString& path, QString* error);
    bool ExportCsv(const QString& path, QString* error);
    // The shown view's CSV text.
    QByteArray CurrentCsv() const;

    SpectrogramPane* Spectrogram() const { return m_spectrogram; }
    BandsPane* Bands() const { return m_bands; }
    MetersPane* Meters() const { return m_meters; }
    QTabWidget* Tabs() const { return m_tabs; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Configure();
    // The view whose tab was chosen brought up to date and drawn.
    void ShowView();
    void ControlChanged(const SettingRow& row, double value);

    AnalyzerModel& m_model;
    WindowSettings m_shown;
    SettingsChanged m_changed;
    QTimer m_timer;
    QTabWidget* m_tabs = nullptr;
    SpectrogramPane* m_spectrogram = nullptr;
    BandsPane* m_bands = nullptr;
    MetersPane* m_meters = nullptr;
    frequency::SpectrumSettings m_settings{};
    frequency::SpectrumAnalyzer m_analyzer;
    std::vector<double> m_frame, m_power;
    uint64_t m_next = 0, m_totalSeen = 0;
    double m_rate = 0;
    bool m_configured = false;
    bool m_ticking = true;
};

// The scrolling spectrogram with its controls, colour bar and cursor readout.
class SpectrogramPane : public QWidget {
    Q_OBJECT
public:
    // `changed`: a control of the pane's settings was changed.
    explicit SpectrogramPane(const std::function<void(const SettingRow&, double)>& changed, QWidget* parent = nullptr);
    // The controls and the picture show `s`.
    void Show(const WindowSettings& s);
    // A new transform or rate: the ring is made anew for the history length.
    void Configure(double rate, int fftSize, int hop);
    // One column (power of the mean of the channels) at stream time tS.
    void Push(std::span<const double> power, double tS);
    // Draws the columns that arrived since the last call into the image.
    void Flush();
    bool Paused() const;
    const frequency::SpectrogramRing& Ring() const { return m_ring; }
    const QImage& Image() const { return m_image; }
    const frequency::SpectrogramView& View() const { return m_view; }
    const frequency::SpectrogramRows& Rows() const { return m_rows; }
    QLabel* Readout() const { return m_readout; }
    // time_s, then the level in dBFS at each row's frequency (a column each).
    QByteArray Csv() const;
    // Columns drawn since the image was last rebuilt (for tests), and how
    // many go to a pixel column (the history across the plot's width).
    int ColumnsDrawn() const { return m_columnsDrawn; }
    int ColumnsPerPixel() const { return m_perPixel; }
    // The readout for a point of the plot (image coordinates).
    QString ReadoutAt(int x, int y) const;
    // Where the image is drawn in the pane.
    QRect PlotRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void Rebuild();

    AnalyzerPanel* m_controls = nullptr;
    double m_topDb, m_rangeDb;
    bool m_logFrequency;
    int m_historyS;
    QCheckBox* m_pause = nullptr;
    QLabel* m_readout = nullptr;
    frequency::SpectrogramRing m_ring;
    frequency::SpectrogramView m_view;
    frequency::SpectrogramRows m_rows;
    QImage m_image, m_colourBar;
    uint64_t m_drawnGroups = 0;  // groups of m_perPixel columns drawn into the image
    int m_hop = 1, m_columnsDrawn = 0, m_perPixel = 1;
};

// Fractional-octave bands with weighting, time weighting and peak hold.
class BandsPane : public QWidget {
    Q_OBJECT
public:
    explicit BandsPane(const std::function<void(const SettingRow&, double)>& changed, QWidget* parent = nullptr);
    void Show(const WindowSettings& s);
    void Configure(double rate, int fftSize, const frequency::WindowTable& window);
    void Process(std::span<const double> power, double intervalS, double tS);
    const frequency::BandAnalyzer& Analyzer() const { return m_bands; }
    void ResetPeakHold() {
        m_bands.ResetPeakHold();
        update();
    }
    // The plot repainted when a bar or peak mark moved since it was last drawn.
    void Refresh();
    // Where the bars are drawn in the pane.
    QRect PlotRect() const;
    // mid_hz,low_hz,high_hz,level_db,peak_db per band.
    QByteArray Csv() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int Y(double db) const;  // the plot's row of a level

    AnalyzerPanel* m_controls = nullptr;
    QLabel* m_note = nullptr;
    std::vector<int> m_drawn;  // per band the rows of its bar's top and of its peak mark, as last drawn
    frequency::BandSettings m_settings;
    frequency::BandAnalyzer m_bands;
    double m_rate = 0;
    int m_fftSize = 0;
    frequency::WindowTable m_window;
};

// Per-channel meters and the programme's loudness.
class MetersPane : public QWidget {
    Q_OBJECT
public:
    MetersPane(AnalyzerModel& model, const std::function<void(const SettingRow&, double)>& changed,
               QWidget* parent = nullptr);
    void Show(const WindowSettings& s);
    // The meters repainted where they changed since they were last drawn
    // (all of them when `force`), the loudness line brought up to date.
    void Refresh(bool force = false);
    // The loudness line as shown.
    const QString& LoudnessText() const { return m_loudness; }
    // The meters of each channel and the programme's loudness.
    QByteArray Csv() const;
    // The part of the pane a channel's meter takes.
    QRect ChannelRect(int channel) const;
    // Where the loudness line is drawn.
    QRect LoudnessRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    // What a channel's meter shows: bar ends in pixels, figures in tenths of a dB.
    struct Face {
        int rmsX = -1, holdX = -1, rms = 0, peak = 0, truePeak = 0;
        bool clipped = false;
        bool operator==(const Face&) const = default;
    };
    Face FaceOf(int channel) const;
    int BarX(double db) const;
    int BarWidth() const;
    QRect ClipRect(int channel) const;
    AnalyzerModel& m_model;
    AnalyzerPanel* m_controls = nullptr;
    QString m_loudness;
    std::array<char, 128> m_loudnessShown{};  // m_loudness as formatted
    std::array<Face, 2> m_drawn{};
    uint64_t m_loudnessAt = 0;  // the history's total when the loudness line was last set
};

}  // namespace analyzer
