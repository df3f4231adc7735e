// The analyzer window's format given to the form's engine while the window
// is open on the sound card: the window's Format box (default: the input
// device's own format, as the server runs it) is held in the form
// (CVantorView::HoldMeasuringFormat), which shows the same signal in 16 bits
// meanwhile; closing the window lets it go and the form's own format runs
// again. With a WAV file on either side the file's route keeps the form's
// format. The window's format line says which format runs and why.
#pragma once

#include <QObject>
#include <functional>

class CVantorView;
namespace analyzer {
class AnalyzerWindow;
}

class AnalyzerFormatLink : public QObject {
public:
    // `onCard`: whether both sides use the sound card (no WAV file).
    AnalyzerFormatLink(CVantorView& view, analyzer::AnalyzerWindow& window, std::function<bool()> onCard,
                       QObject* parent = nullptr);
    ~AnalyzerFormatLink() override;
    // Holds or lets go the window's format as its visibility, the route and
    // its settings say; the window learns the device's format first.
    void Follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CVantorView& m_view;
    analyzer::AnalyzerWindow& m_window;
    std::function<bool()> m_onCard;
    bool m_following = false;
};
