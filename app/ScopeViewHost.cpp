#include "app/ScopeViewHost.h"

#include <QAction>
#include <QCoreApplication>
#include <algorithm>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include "app/AnalyzerFormatLink.h"
#include "app/AnalyzerWindow.h"
#include "app/GeneratorPanel.h"
#include "audio/SampleRates.h"
#include "app/InfoDialogs.h"
#include "app/MainFrame.h"
#include "app/Printing.h"
#include "app/ProgramSettings.h"
#include "app/ResponseWindow.h"
#include "app/ScopeExport.h"
#include "app/ShellUi.h"
#include "platform/Form.h"
#include "app/SoundDevicesDialog.h"
#include "audio/Engine.h"
#include "audio/PulseSound.h"
#include "platform/ModalRunner.h"
#include "platform/OutputFile.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"

namespace {

QString AskWavFile(QWidget* parent, bool forOutput) {
    if (!QtShellUi::HasDisplay()) return QString();
    const QString filter = QObject::tr("WAV files (*.wav);;All files (*)");
    return forOutput ? QFileDialog::getSaveFileName(parent, QObject::tr("Monitor to WAV File"), QString(), filter)
                     : QFileDialog::getOpenFileName(parent, QObject::tr("Input from WAV File"), QString(), filter);
}

// Where the form's controls end (the lowest edge of a control that is not
// hidden) and the margin above its first one.
struct FormExtent {
    int bottom = 0;
    int topMargin = 0;
};

FormExtent ExtentOf(const Form& form) {
    FormExtent e;
    bool first = true;
    for (int i = 0; i < form.Count(); ++i) {
        const QWidget* w = form.At(i);
        if (w->isHidden()) continue;
        e.bottom = std::max(e.bottom, w->geometry().bottom() + 1);
        e.topMargin = first ? w->y() : std::min(e.topMargin, w->y());
        first = false;
    }
    return e;
}

using Kind = SoundDeviceInfo::Kind;
const QString kInputDeviceKey = QStringLiteral("Devices/Input");
const QString kOutputDeviceKey = QStringLiteral("Devices/Output");
constexpr int kNoticeMs = 15000;
constexpr int kLossCheckMs = 250;  // how often lost capture blocks are looked for
constexpr int kFirstListWaitMs = 2000;

// How the status bar names one side: the file, or the device in use.
QString SideText(const QString& file, const QString& device, const SoundDeviceList& devices, Kind kind) {
    if (!file.isEmpty()) return QFileInfo(file).fileName();
    if (device.isEmpty()) {
        const SoundDeviceInfo* def = DefaultDevice(devices, kind);
        return def ? QObject::tr("default (%1)").arg(def->description) : QObject::tr("default device");
    }
    const SoundDeviceInfo* d = FindDevice(devices, kind, device);
    return d ? d->description : device;
}

}  // namespace

ScopeViewHost::ScopeViewHost(std::shared_ptr<DuplexEngine> engine, QWidget* parent)
    : QScrollArea(parent), m_view(new CVantorView(std::move(engine))), m_askSoundFile(AskWavFile),
      m_watcher(new SoundDeviceWatcher(this)) {
    {
        const std::unique_ptr<QSettings> settings = OpenProgramSettings();
        m_chosen.input = settings->value(kInputDeviceKey).toString();
        m_chosen.output = settings->value(kOutputDeviceKey).toString();
    }
    m_view->SetStartPreparer([this] { return m_deviceChoice ? PrepareStart() : nullptr; });
    connect(m_watcher, &SoundDeviceWatcher::devicesChanged, this, &ScopeViewHost::UpdateSoundStatus);
    setWidget(m_view);
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Window);
    // The initial update asks before the frame is shown: fit right after.
    connect(m_view, &CVantorView::frameFitRequested, this,
            [this] { QTimer::singleShot(0, this, &ScopeViewHost::FitFrame); });
    connect(m_view, &CVantorView::acquisitionStarted, this, &ScopeViewHost::DisableSoundMenu);
    // Blocks lost to an overrun of the capture ring (the transfers fell so
    // far behind that the sound was written over) are told in the status
    // bar as they happen; the engine counts them.
    auto* lossCheck = new QTimer(this);
    connect(lossCheck, &QTimer::timeout, this, [this, seen = uint64_t(0)]() mutable {
        const uint64_t lost = m_view->Engine().Counters().blocksLost;
        if (lost < seen) seen = 0;  // counted afresh
        if (lost == seen) return;
        const uint64_t now = lost - seen;
        seen = lost;
        ShowNotice(tr("%1 sound blocks were lost: the capture ring overran before they could be moved").arg(now),
                   kNoticeMs);
    });
    // So is the monitor's output device going away while it plays: the
    // sound server moves the monitor to another device.
    connect(lossCheck, &QTimer::timeout, this, [this, seen = uint64_t(0)]() mutable {
        const uint64_t moves = m_view->Engine().MonitorStats().deviceMoves;
        if (moves < seen) seen = 0;  // counted afresh
        if (moves == seen) return;
        seen = moves;
        if (auto* frame = qobject_cast<QMainWindow*>(window()))
            frame->statusBar()->showMessage(
                tr("The sound output device went away: the sound server moved the monitor to another device"),
                kNoticeMs);
    });
    // The sound server resampling the input (the device runs at another
    // rate than the stream) is told once per opening of the streams, and an
    // input refused for NaN or infinite samples as it happens.
    connect(lossCheck, &QTimer::timeout, this, [this, told = false, refused = uint64_t(0)]() mutable {
        DuplexEngine& engine = m_view->Engine();
        if (!engine.FormatApplied()) told = false;
        if (!told && engine.FormatApplied() && engine.ResampledByServer()) {
            told = true;
            ShowNotice(tr("The input is resampled by the server: the device runs at %1 Hz, the stream at %2 Hz")
                           .arg(engine.InputDeviceFormat().rate)
                           .arg(engine.Format().rate),
                       kNoticeMs);
        }
        const uint64_t now = engine.Counters().blocksRefused;
        if (now < refused) refused = 0;
        if (now != refused) {
            refused = now;
            ShowNotice(engine.InputRefusal(), kNoticeMs);
        }
    });
    lossCheck->start(kLossCheckMs);
    FitScrollRange();
}

// The template's form is taller than its controls: below the last row lies
// only empty space. The scroll range covers the controls and a margin as
// wide as the one above them, and no more: when the controls fit, the form
// does not scroll at all.
void ScopeViewHost::FitScrollRange() {
    const QSize form = m_view->FormSize();
    const FormExtent extent = ExtentOf(m_view->GetForm());
    const int room = viewport()->height();
    const int height = extent.bottom <= room ? std::min(room, extent.bottom + extent.topMargin)
                                             : extent.bottom + extent.topMargin;
    const QSize size(form.width(), std::min(form.height(), height));
    if (m_view->size() != size) m_view->resize(size);
}

void ScopeViewHost::resizeEvent(QResizeEvent* event) {
    FitScrollRange();
    QScrollArea::resizeEvent(event);
}

ScopeViewHost::~ScopeViewHost() {
    if (m_analyzerModel) m_view->Engine().RemoveBlockObserver(m_analyzerModel.get());
}

void ScopeViewHost::OnInitialUpdate() {
    if (auto* frame = qobject_cast<QMainWindow*>(window()); frame && !m_soundPane) {
        m_soundPane = new SoundPaneLabel(frame->statusBar());
        frame->statusBar()->insertPermanentWidget(1, m_soundPane);  // right after the message pane
        // When the notice goes (or another message replaces it), the pane
        // comes back.
        connect(frame->statusBar(), &QStatusBar::messageChanged, this, [this, bar = frame->statusBar()](const QString& m) {
            if (m_noticeShown.isEmpty() || m == m_noticeShown) return;
            m_noticeShown.clear();
            bar->setToolTip(QString());
            if (m_soundPane) m_soundPane->show();
        });
    }
    if (m_deviceChoice) {
        // The chosen devices are checked against the server's list before
        // the form opens them (an unreachable server answers at once).
        m_watcher->Start();
        m_watcher->WaitForList(kFirstListWaitMs, nullptr);
        m_opened = ResolveDevices(true);
        QString error;
        if (std::shared_ptr<SoundLayer> layer = MakeLayer(m_route, m_opened, &error))
            m_view->Engine().SetSoundLayer(layer);
    }
    UpdateSoundStatus();
    m_view->OnInitialUpdate();
}

void ScopeViewHost::OnViewAnalyzer() {
    if (!m_analyzer) {
        m_analyzerModel = std::make_unique<AnalyzerModel>();
        m_analyzer = std::make_unique<analyzer::AnalyzerWindow>(*m_analyzerModel, OpenProgramSettings());
        // A companion of the main window: closing the main window still
        // ends the program (and this window with it).
        m_analyzer->setAttribute(Qt::WA_QuitOnClose, false);
        m_view->Engine().AddBlockObserver(m_analyzerModel.get());
        if (m_analyzerTakesFormat)
            m_analyzerFormat = std::make_unique<AnalyzerFormatLink>(*m_view, *m_analyzer,
                                                                    [this] { return !m_route.UsesFiles(); });
    }
    m_analyzer->show();
    m_analyzer->raise();
    m_analyzer->activateWindow();
}

void ScopeViewHost::OnViewGenerator() {
    if (!m_generator) {
        m_generator = std::make_unique<GeneratorPanel>(m_view->Engine());
        m_generator->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_generator->show();
    m_generator->raise();
    m_generator->activateWindow();
}

void ScopeViewHost::OnMeasureResponse() {
    if (!m_response) {
        m_response = std::make_unique<ResponseWindow>();
        m_response->setAttribute(Qt::WA_QuitOnClose, false);
        m_response->SetCardAccess(ResponseCard());
        // The report on the paper the printer settings keep.
        m_response->SetReportLayoutSource([this]() -> std::optional<QPageLayout> {
            if (const QPrinter* kept = m_printing ? m_printing->KeptPrinter() : nullptr) return kept->pageLayout();
            return std::nullopt;
        });
        connect(m_watcher, &SoundDeviceWatcher::devicesChanged, m_response.get(), &ResponseWindow::UpdateCardDevices);
    }
    m_response->show();
    m_response->raise();
    m_response->activateWindow();
}

// The response window measures on the devices the scope would open next
// (the chosen ones the server has). While the scope acquires, its monitor
// output plays into the card: it is suspended for the run (the picture
// stays) and resumes afterwards as it was, which is what Measure -> Response
// promises the user rather than a refusal the form gives no way out of
// (its acquisition only ends with the program). With a WAV file in use a
// pause would start the file afresh: the run is refused.
ResponseCardAccess ScopeViewHost::ResponseCard() {
    ResponseCardAccess access;
    access.devices = [this] {
        const DeviceNames use = ResolveDevices(false);
        return std::make_pair(use.input, use.output);
    };
    access.describe = [this] {
        const DeviceNames use = ResolveDevices(false);
        const SoundDeviceList devices = m_watcher->Devices();
        return tr("Input: %1 | Output: %2")
            .arg(SideText(QString(), use.input, devices, Kind::Input), SideText(QString(), use.output, devices, Kind::Output));
    };
    access.choose = [this](QWidget* parent) {
        m_watcher->Start();
        SoundDevicesDialog dialog(*m_watcher, m_chosen.input, m_chosen.output, parent);
        dialog.SetNote(tr("The response window measures on them from its next Start. For the scope: %1")
                           .arg(DeviceChoiceNote()));
        if (RunModal(dialog) == QDialog::Accepted) ChooseDevices({dialog.Input(), dialog.Output()});
    };
    auto suspended = std::make_shared<std::optional<bool>>();  // whether the scope's display ran
    access.take = [this, suspended](QString* why) {
        if (!m_view->Model().m_started || m_view->AcquisitionEnded()) return true;
        if (m_route.UsesFiles()) {
            *why = tr("the scope is acquiring with a WAV file, which a pause would start afresh. Measure through "
                      "the sound card when the program runs on the card alone, or measure the simulated device.");
            return false;
        }
        *suspended = m_view->SuspendAcquisition();
        if (*suspended) ShowNotice(tr("The scope is paused while the response is measured through the sound card."), kNoticeMs);
        return true;
    };
    access.giveBack = [this, suspended] {
        if (!*suspended) return;
        const bool running = **suspended;
        suspended->reset();
        m_view->ResumeAcquisition(running);
    };
    return access;
}

// The form's settings, arrays and sound devices belong to the one scope
// session; a new or opened document only changes the frame's title.
void ScopeViewHost::OnNewOrOpen(const QString&) {}

void ScopeViewHost::OnFileExport(int id) {
    const ScopeExportType* type = ScopeExportForCommand(id);
    if (!type) return;
    QFileDialog dialog(this, type->title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({type->filter, tr("All files (*)")});
    dialog.setDefaultSuffix(type->suffix);
    if (!m_exportFolder.isEmpty()) dialog.setDirectory(m_exportFolder);
    dialog.selectFile(type->defaultName);
    if (RunModal(dialog) != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    const QString path = chosen.first();
    // The sound files in use are never written over.
    for (const QString* inUse : {&m_route.inputFile, &m_route.outputFile})
        if (!inUse->isEmpty() && SameFile(path, *inUse)) {
            m_view->ShowError(tr("cannot write %1: it is the sound file in use (%2)").arg(path, *inUse));
            return;
        }
    QString error;
    if (!ExportScopeFile(type->kind, m_view->Model(), path, &error)) {
        m_view->ShowError(error);
        return;
    }
    m_exportFolder = QFileInfo(path).absolutePath();
}

void ScopeViewHost::UsePrinting(ScopePrinting& printing) { m_printing = &printing; }

void ScopeViewHost::OnFilePrint() {
    if (m_printing) m_printing->Print(m_view->Model(), m_view);
}
void ScopeViewHost::OnFilePrintDirect() {
    if (m_printing) m_printing->PrintDirect(m_view->Model());
}
void ScopeViewHost::OnFilePrintPreview() {
    if (m_printing) m_printing->Preview(m_view->Model(), m_view);
}

bool ScopeViewHost::OnFilePrintTo(const QString& printerName, QString* error) {
    if (!m_printing) return ViewCommands::OnFilePrintTo(printerName, error);
    return m_printing->PrintDirect(m_view->Model(), printerName, error) == PrintResult::Printed;
}

// The form is invalidated first, so both panes are redrawn right after the
// dialog closes over them.
void ScopeViewHost::OnHelpRequirement() {
    m_view->InvalidateForm();
    RequirementDialog dialog(this);
    RunModal(dialog);
}

void ScopeViewHost::OnHelpHowToInput() {
    m_view->InvalidateForm();
    HowToInputDialog dialog(this);
    RunModal(dialog);
}

void ScopeViewHost::OnSoundInputFile() {
    if (m_view->Model().m_started) return;
    const QString path = m_askSoundFile(m_view, false);
    SoundRoute route = m_route;
    route.inputFile = path;
    if (path.isEmpty() || !UseRoute(route)) UpdateSoundMenu();  // the menu's own toggle undone
}

void ScopeViewHost::OnSoundMonitorFile() {
    if (m_view->Model().m_started) return;
    const QString path = m_askSoundFile(m_view, true);
    SoundRoute route = m_route;
    route.outputFile = path;
    if (path.isEmpty() || !UseRoute(route)) UpdateSoundMenu();
}

void ScopeViewHost::OnSoundCard() {
    if (m_view->Model().m_started) return;
    if (!UseRoute(SoundRoute{})) UpdateSoundMenu();
}

void ScopeViewHost::OnSoundInputCard() {
    if (m_view->Model().m_started) return;
    SoundRoute route = m_route;
    route.inputFile.clear();
    if (!UseRoute(route)) UpdateSoundMenu();
}

void ScopeViewHost::OnSoundMonitorCard() {
    if (m_view->Model().m_started) return;
    SoundRoute route = m_route;
    route.outputFile.clear();
    if (!UseRoute(route)) UpdateSoundMenu();
}

std::shared_ptr<SoundLayer> ScopeViewHost::MakeLayer(const SoundRoute& route, const DeviceNames& devices,
                                                     QString* error) {
    auto makeCard = [this, devices]() -> std::shared_ptr<SoundLayer> {
        if (m_cardFactory) return m_cardFactory(devices);
        auto card = std::make_shared<PulseSound>();
        card->SetDevices(devices.input, devices.output);
        return card;
    };
    return MakeSoundLayer(route, error, makeCard);
}

ScopeViewHost::DeviceNames ScopeViewHost::ResolveDevices(bool tell) {
    if (!m_deviceChoice) return m_opened;
    DeviceNames use = m_chosen;
    // Without the server's list nothing can be checked: the devices are
    // opened as chosen, and opening tells what is wrong.
    if (!m_watcher->Connected()) return use;
    const SoundDeviceList devices = m_watcher->Devices();
    QStringList gone;
    if (m_route.inputFile.isEmpty()) {
        const DeviceChoice in = ResolveDevice(devices, Kind::Input, m_chosen.input);
        use.input = in.name;
        if (in.fellBack) gone.append(tr("input \"%1\"").arg(m_chosen.input));
    }
    if (m_route.outputFile.isEmpty()) {
        const DeviceChoice out = ResolveDevice(devices, Kind::Output, m_chosen.output);
        use.output = out.name;
        if (out.fellBack) gone.append(tr("output \"%1\"").arg(m_chosen.output));
    }
    if (tell && !gone.isEmpty())
        ShowNotice(tr("The sound %1 is not connected; the default is used.").arg(gone.join(tr(" and "))), kNoticeMs);
    return use;
}

void ScopeViewHost::ShowNotice(const QString& text, int ms) {
    auto* frame = qobject_cast<QMainWindow*>(window());
    if (!frame) return;
    QStatusBar* bar = frame->statusBar();
    if (m_soundPane) {
        m_soundPane->hide();
        QCoreApplication::sendPostedEvents(bar, QEvent::LayoutRequest);  // the panes on the right move over now
    }
    // The room the status bar gives a message: up to the first pane kept on
    // the right (the message pane on the left is covered by the message).
    int right = bar->width() - 12;
    for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != m_soundPane && w->isVisible() && w->x() > bar->width() / 3) right = std::min(right, w->x() - 2);
    const int room = std::max(0, right - 6 - 4);
    // (A bar not on screen has no width to fit: the text stays whole.)
    m_noticeShown = bar->isVisible() ? bar->fontMetrics().elidedText(text, Qt::ElideRight, room) : text;
    bar->setToolTip(text);
    bar->showMessage(m_noticeShown, ms);
}

std::shared_ptr<SoundLayer> ScopeViewHost::PrepareStart() {
    const DeviceNames use = ResolveDevices(true);
    if (use == m_opened) return nullptr;
    QString error;
    std::shared_ptr<SoundLayer> layer = MakeLayer(m_route, use, &error);
    if (layer) m_opened = use;
    UpdateSoundStatus();
    return layer;
}

void ScopeViewHost::EnableDeviceChoice() { m_deviceChoice = true; }

void ScopeViewHost::ChooseDevices(const DeviceNames& names) {
    m_chosen = names;
    const std::unique_ptr<QSettings> settings = OpenProgramSettings();
    settings->setValue(kInputDeviceKey, names.input);
    settings->setValue(kOutputDeviceKey, names.output);
    // While acquiring on the sound card, a new choice is used at once: the
    // streams are opened again on it and the picture stays. (With a WAV
    // file on either side that would start the file afresh: the choice then
    // waits for the next start.)
    if (m_deviceChoice && m_view->Model().m_started && !m_view->AcquisitionEnded() && !m_route.UsesFiles() &&
        ResolveDevices(false) != m_opened)
        m_view->ReopenSoundDevices();
    UpdateSoundStatus();
    if (m_response) m_response->UpdateCardDevices();
}

QString ScopeViewHost::DeviceChoiceNote() const {
    if (!m_view->Model().m_started || m_view->AcquisitionEnded()) return tr("The choice applies from the next Start.");
    if (m_route.UsesFiles()) return tr("A WAV file is in use: the choice applies when the program starts again.");
    return tr("The choice applies at once: the sound is opened again on the chosen devices.");
}

void ScopeViewHost::OnSoundDevices() {
    m_watcher->Start();  // (already running when the devices are chosen in the window)
    SoundDevicesDialog dialog(*m_watcher, m_chosen.input, m_chosen.output, this);
    dialog.SetNote(DeviceChoiceNote());
    if (RunModal(dialog) == QDialog::Accepted) ChooseDevices({dialog.Input(), dialog.Output()});
}

void ScopeViewHost::UpdateSoundStatus() {
    if (!m_soundPane) return;
    const SoundDeviceList devices = m_watcher->Devices();
    const QString in = SideText(m_route.inputFile, m_opened.input, devices, Kind::Input);
    const QString out = SideText(m_route.outputFile, m_opened.output, devices, Kind::Output);
    m_soundPane->setText(tr("In: %1 | Out: %2").arg(in, out));
    QStringList tip;
    tip << tr("Input: %1").arg(m_route.inputFile.isEmpty() ? (m_opened.input.isEmpty() ? tr("the server's default")
                                                                                         : m_opened.input)
                                                           : m_route.inputFile);
    tip << tr("Monitor output: %1")
               .arg(m_route.outputFile.isEmpty()
                        ? (m_opened.output.isEmpty() ? tr("the server's default") : m_opened.output)
                        : m_route.outputFile);
    if (m_chosen != m_opened) tip << tr("The chosen devices are not in use yet.");
    m_soundPane->setToolTip(tip.join(QLatin1Char('\n')));
}

bool ScopeViewHost::UseRoute(const SoundRoute& route) {
    if (m_view->Model().m_started) return false;
    QString error;
    const SoundRoute previous = m_route;
    m_route = route;
    const DeviceNames use = ResolveDevices(false);
    m_route = previous;
    std::shared_ptr<SoundLayer> layer = MakeLayer(route, use, &error);
    if (!layer) {
        m_view->ShowError(tr("The sound could not be switched: %1").arg(error));
        UpdateSoundMenu();
        return false;
    }
    m_route = route;
    m_opened = use;
    if (!m_view->Model().m_formatChosen) {
        if (const SoundFileInfo* input = layer->InputFile()) {
            const PcmFormat f = ClosestFormat(*input);
            m_view->Model().SelectRate(rates::IndexOf(f.rate));
            m_view->Model().m_signal.m_stereo = f.channels == 2 ? 1 : 0;
            m_view->Model().m_signal.m_sixteenBit = f.bits == 16 ? 1 : 0;
        }
    }
    const bool ok = m_view->SwitchSoundLayer(std::move(layer));
    if (m_analyzerFormat) m_analyzerFormat->Follow();  // a WAV file keeps the form's format
    UpdateSoundMenu();
    return ok;
}

void ScopeViewHost::UpdateSoundMenu() {
    auto* frame = qobject_cast<CMainFrame*>(window());
    if (!frame) return;
    if (QAction* a = frame->Command(cmd::SoundInputFile)) a->setChecked(!m_route.inputFile.isEmpty());
    if (QAction* a = frame->Command(cmd::SoundInputCard)) a->setChecked(m_route.inputFile.isEmpty());
    if (QAction* a = frame->Command(cmd::SoundMonitorFile)) a->setChecked(!m_route.outputFile.isEmpty());
    if (QAction* a = frame->Command(cmd::SoundMonitorCard)) a->setChecked(m_route.outputFile.isEmpty());
    if (QAction* a = frame->Command(cmd::SoundCard)) a->setChecked(!m_route.UsesFiles());
    UpdateSoundStatus();
}

void ScopeViewHost::DisableSoundMenu() {
    auto* frame = qobject_cast<CMainFrame*>(window());
    if (!frame) return;
    // The devices can still be chosen: they apply from the next Start.
    for (int id : {cmd::SoundInputFile, cmd::SoundMonitorFile, cmd::SoundCard, cmd::SoundInputCard,
                   cmd::SoundMonitorCard})
        frame->SetCommandHandler(id, {});
}

void ScopeViewHost::FitFrame() {
    auto* frame = qobject_cast<QMainWindow*>(window());
    if (!frame) return;
    // The room left for the form is known once the frame is laid out on
    // screen; a frame that is never shown (print switches) keeps its size.
    if (!frame->isVisible()) return;
    const QSize form = m_view->size();
    const QSize room = viewport()->size();
    const int dw = room.width() - form.width();
    const int dh = room.height() - form.height();
    QSize size = frame->size();
    if (dw > 0) size.rwidth() -= dw;
    if (dh > 0) size.rheight() -= dh;
    frame->resize(size);
    if (auto* mainFrame = qobject_cast<CMainFrame*>(frame)) mainFrame->FitToScreen();
}

// ---- SoundPaneLabel ------------------------------------------------------------

QSize SoundPaneLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("In: ...m | Out: ...m")), QLabel::minimumSizeHint().height()};
}

QString SoundPaneLabel::ShownText() const {
    const QFontMetrics fm = fontMetrics();
    const int room = contentsRect().width();
    const QString whole = text();
    if (fm.horizontalAdvance(whole) <= room) return whole;
    const QString bar = QStringLiteral(" | ");
    const int at = whole.indexOf(bar);
    if (at < 0) return fm.elidedText(whole, Qt::ElideMiddle, room);
    const QString in = whole.left(at), out = whole.mid(at + bar.size());
    const int sides = room - fm.horizontalAdvance(bar);
    // A side shorter than half keeps all it needs; the other gets the rest.
    const int inW = fm.horizontalAdvance(in), outW = fm.horizontalAdvance(out);
    const int inRoom = inW <= sides / 2 ? inW : outW <= sides / 2 ? sides - outW : sides / 2;
    return fm.elidedText(in, Qt::ElideMiddle, inRoom) + bar + fm.elidedText(out, Qt::ElideMiddle, sides - inRoom);
}

void SoundPaneLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}
