#include "app/AnalyzerFormatLink.h"

#include <QEvent>

#include "analyzer/AnalyzerFormat.h"
#include "app/AnalyzerWindow.h"
#include "audio/Engine.h"
#include "scope/VantorView.h"

AnalyzerFormatLink::AnalyzerFormatLink(CVantorView& view, analyzer::AnalyzerWindow& window,
                                       std::function<bool()> onCard, QObject* parent)
    : QObject(parent), m_view(view), m_window(window), m_onCard(std::move(onCard)) {
    m_window.installEventFilter(this);
    connect(&m_window, &analyzer::AnalyzerWindow::settingsApplied, this, &AnalyzerFormatLink::Follow);
    // A Start may open other devices: their format is read once the streams run.
    connect(&m_view, &CVantorView::acquisitionStarted, this, &AnalyzerFormatLink::Follow, Qt::QueuedConnection);
}

AnalyzerFormatLink::~AnalyzerFormatLink() { m_window.removeEventFilter(this); }

bool AnalyzerFormatLink::eventFilter(QObject* watched, QEvent* event) {
    // Shown or closed by the program or the user; a window minimised (a
    // hide of the window system's) keeps the format.
    if (watched == &m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        !event->spontaneous())
        Follow();
    return QObject::eventFilter(watched, event);
}

void AnalyzerFormatLink::Follow() {
    if (m_following) return;  // the device's format given to the window applies its settings again
    m_following = true;
    const bool onCard = m_onCard();
    const bool hold = onCard && m_window.isVisible();
    QString note;
    // Twice at most: holding may open the streams again, on a device that
    // now tells another format of its own.
    for (int round = 0; round < 2; ++round) {
        m_window.SetDeviceFormat(onCard ? m_view.Engine().InputDeviceFormat() : PcmFormat{});
        const PcmFormat wanted = analyzer::MeasuringFormat(m_window.Settings());
        if (!hold) {
            m_view.ReleaseMeasuringFormat();
            note = onCard ? analyzer::MeasuringFormatNote(m_window.Settings())
                          : QStringLiteral("A WAV file is in use: its format runs (the format above applies on "
                                           "the sound card)");
            break;
        }
        if (m_view.MeasuringFormatHeld() && m_view.Model().m_measuringFormat == wanted) {
            note = analyzer::MeasuringFormatNote(m_window.Settings());
            break;
        }
        if (!m_view.HoldMeasuringFormat(wanted)) {
            note = QStringLiteral("%1 could not be applied: the form's own format runs").arg(wanted.Describe());
            break;
        }
        note = analyzer::MeasuringFormatNote(m_window.Settings());
    }
    m_window.ShowFormatNote(note);
    m_following = false;
}
