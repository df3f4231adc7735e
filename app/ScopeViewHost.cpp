#include "app/ScopeViewHost.h"

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QScrollBar>
#include <QTimer>

#include "app/AnalyzerWindow.h"
#include "app/InfoDialogs.h"
#include "app/MainFrame.h"
#include "app/Printing.h"
#include "app/ShellUi.h"
#include "platform/ModalRunner.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"

namespace {

QString AskWavFile(QWidget* parent, bool forOutput) {
    if (!QtShellUi::HasDisplay()) return QString();
    const QString filter = QObject::tr("WAV files (*.wav);;All files (*)");
    return forOutput ? QFileDialog::getSaveFileName(parent, QObject::tr("Monitor to WAV File"), QString(), filter)
                     : QFileDialog::getOpenFileName(parent, QObject::tr("Input from WAV File"), QString(), filter);
}

int RateIndexOf(uint32_t rate) { return rate == 11025 ? 0 : rate == 22050 ? 1 : 2; }

}  // namespace

ScopeViewHost::ScopeViewHost(std::shared_ptr<DuplexEngine> engine, QWidget* parent)
    : QScrollArea(parent), m_view(new CVantorView(std::move(engine))), m_askSoundFile(AskWavFile) {
    setWidget(m_view);
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Window);
    // The initial update asks before the frame is shown: fit right after.
    connect(m_view, &CVantorView::frameFitRequested, this,
            [this] { QTimer::singleShot(0, this, &ScopeViewHost::FitFrame); });
    connect(m_view, &CVantorView::acquisitionStarted, this, &ScopeViewHost::DisableSoundMenu);
}

ScopeViewHost::~ScopeViewHost() {
    if (m_analyzerModel) m_view->Engine().RemoveBlockObserver(m_analyzerModel.get());
}

void ScopeViewHost::OnInitialUpdate() { m_view->OnInitialUpdate(); }

void ScopeViewHost::OnViewAnalyzer() {
    if (!m_analyzer) {
        m_analyzerModel = std::make_unique<AnalyzerModel>();
        m_analyzer = std::make_unique<analyzer::AnalyzerWindow>(*m_analyzerModel);
        m_view->Engine().AddBlockObserver(m_analyzerModel.get());
    }
    m_analyzer->show();
    m_analyzer->raise();
    m_analyzer->activateWindow();
}

// The form's settings, arrays and sound devices belong to the one scope
// session; a new or opened document only changes the frame's title.
void ScopeViewHost::OnNewOrOpen(const QString&) {}

void ScopeViewHost::OnFilePrint() { PrintWithDialog(*m_view, m_view); }
void ScopeViewHost::OnFilePrintDirect() { PrintDirect(*m_view); }
void ScopeViewHost::OnFilePrintPreview() { PrintPreview(*m_view, m_view); }

bool ScopeViewHost::OnFilePrintTo(const QString& printerName, QString* error) {
    return PrintDirect(*m_view, printerName, error) == PrintResult::Printed;
}

// The form is invalidated first, so both panes are redrawn right after the
// dialog closes over them.
void ScopeViewHost::OnHelpRequirement() {
    m_view->InvalidateForm();
    CRequirementDlg dialog(this);
    RunModal(dialog);
}

void ScopeViewHost::OnHelpHowToInput() {
    m_view->InvalidateForm();
    CHowToInputDlg dialog(this);
    RunModal(dialog);
}

void ScopeViewHost::OnSoundInputFile() {
    if (m_view->m_started) return;
    const QString path = m_askSoundFile(m_view, false);
    SoundRoute route = m_route;
    route.inputFile = path;
    if (path.isEmpty() || !UseRoute(route)) UpdateSoundMenu();  // the menu's own toggle undone
}

void ScopeViewHost::OnSoundMonitorFile() {
    if (m_view->m_started) return;
    const QString path = m_askSoundFile(m_view, true);
    SoundRoute route = m_route;
    route.outputFile = path;
    if (path.isEmpty() || !UseRoute(route)) UpdateSoundMenu();
}

void ScopeViewHost::OnSoundCard() {
    if (m_view->m_started) return;
    if (!UseRoute(SoundRoute{})) UpdateSoundMenu();
}

bool ScopeViewHost::UseRoute(const SoundRoute& route) {
    if (m_view->m_started) return false;
    QString error;
    std::shared_ptr<SoundLayer> layer = MakeSoundLayer(route, &error, m_cardFactory);
    if (!layer) {
        m_view->ShowError(tr("The sound could not be switched: %1").arg(error));
        UpdateSoundMenu();
        return false;
    }
    m_route = route;
    if (!m_view->m_formatApplied) {
        if (auto* wav = dynamic_cast<WavSound*>(layer.get()); wav && wav->Input()) {
            const PcmFormat f = ClosestFormat(*wav->Input());
            m_view->m_rateIndex = RateIndexOf(f.rate);
            m_view->m_stereo = f.channels == 2 ? 1 : 0;
            m_view->m_sixteenBit = f.bits == 16 ? 1 : 0;
            m_view->m_sampleRate = double(f.rate);
        }
    }
    const bool ok = m_view->SwitchSoundLayer(std::move(layer));
    UpdateSoundMenu();
    return ok;
}

void ScopeViewHost::UpdateSoundMenu() {
    auto* frame = qobject_cast<CMainFrame*>(window());
    if (!frame) return;
    if (QAction* a = frame->Command(cmd::SoundInputFile)) a->setChecked(!m_route.inputFile.isEmpty());
    if (QAction* a = frame->Command(cmd::SoundMonitorFile)) a->setChecked(!m_route.outputFile.isEmpty());
    if (QAction* a = frame->Command(cmd::SoundCard)) a->setChecked(!m_route.UsesFiles());
}

void ScopeViewHost::DisableSoundMenu() {
    auto* frame = qobject_cast<CMainFrame*>(window());
    if (!frame) return;
    for (int id : {cmd::SoundInputFile, cmd::SoundMonitorFile, cmd::SoundCard}) frame->SetCommandHandler(id, {});
}

void ScopeViewHost::FitFrame() {
    auto* frame = qobject_cast<QMainWindow*>(window());
    if (!frame) return;
    // The room left for the form is known once the frame is laid out on
    // screen; a frame that is never shown (print switches) keeps its size.
    if (!frame->isVisible()) return;
    const QSize form = m_view->FormSize();
    const QSize room = viewport()->size();
    const int dw = room.width() - form.width();
    const int dh = room.height() - form.height();
    QSize size = frame->size();
    if (dw > 0) size.rwidth() -= dw;
    if (dh > 0) size.rheight() -= dh;
    frame->resize(size);
}
