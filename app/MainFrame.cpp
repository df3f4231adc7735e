#include "app/MainFrame.h"

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "resources/Artwork.h"
#include "resources/ShellResources.h"

namespace {

// Every command the frame knows: the menu's, the tool bar's and the keys',
// plus print-without-dialog and exit, which nothing in the frame sends.
const int kCommandIds[] = {
    cmd::FileNew,   cmd::FileOpen,  cmd::FileSave,  cmd::FilePrintSetup, cmd::FilePrint,
    cmd::FilePrintDirect, cmd::FilePrintPreview, cmd::EditCopy, cmd::EditCut, cmd::EditPaste,
    cmd::EditUndo,  cmd::AppAbout,  cmd::AppExit,   cmd::NextPane,       cmd::PrevPane,
    cmd::ViewToolBar, cmd::ViewStatusBar, cmd::HelpRequirement, cmd::HelpHowToInput,
    cmd::SoundInputFile, cmd::SoundMonitorFile, cmd::SoundCard, cmd::SoundDevices,
    cmd::SoundInputCard, cmd::SoundMonitorCard, cmd::ViewAnalyzer, cmd::ViewGenerator, cmd::MeasureResponse,
    cmd::ExportPanesPng, cmd::ExportPanesSvg, cmd::ExportBlockCsv, cmd::ExportBlockWav, cmd::ExportSpectrumCsv,
};

const int kExportIds[] = {cmd::ExportPanesPng, cmd::ExportPanesSvg, cmd::ExportBlockCsv, cmd::ExportBlockWav,
                          cmd::ExportSpectrumCsv};

// The menu texts of `items` and their submenus by command id.
void CollectMenuTexts(const std::vector<res::MenuItem>& items, std::map<int, QString>& texts) {
    for (const res::MenuItem& item : items) {
        if (!item.submenu.empty())
            CollectMenuTexts(item.submenu, texts);
        else if (item.id != res::kSeparator)
            texts[item.id] = item.text;
    }
}

}  // namespace

CMainFrame::CMainFrame(const ViewFactory& makeView, QWidget* parent) : QMainWindow(parent) {
    // A single-document frame without a maximize box; resizable as usual.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(0, 0);
    resize(640, 560);
    setWindowIcon(res::AppIcon());
    // The desktop entry the window belongs to (its icon in task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tessaryn.vantor"));

    m_view = makeView ? makeView(this) : nullptr;
    if (!m_view) m_view = new QWidget(this);
    setCentralWidget(m_view);
    m_viewCommands = dynamic_cast<ViewCommands*>(m_view);

    CreateCommands();
    CreateMenu();
    CreateToolBar();
    CreateStatusBar();
    RouteViewCommands();
    OnUpdateFrameTitle(res::TemplateField(res::DocField::DocName));
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous() || m_placement != Placement::NotShown) return;
    m_placement = Placement::AwaitingDecoration;
    FitToScreen();
    // The window manager frames the window after it is mapped; the frame's
    // size around the client is known from then on.
    m_placementTries = 0;
    QTimer::singleShot(0, this, &CMainFrame::PlaceFrame);
}

// The frame's outer corner belongs at (0, 0), title bar included. Placing
// the window at (0, 0) before it is framed puts the client area there under
// some window managers, with the title bar above the screen; once the
// decoration is known, moving the frame puts the whole of it on screen. A
// window that is never framed (no window manager) stays where it is.
void CMainFrame::PlaceFrame() {
    if (m_placement != Placement::AwaitingDecoration || !isVisible()) return;
    if (frameGeometry() == geometry()) {
        if (++m_placementTries < kPlacementTries) QTimer::singleShot(kPlacementRetryMs, this, &CMainFrame::PlaceFrame);
        return;
    }
    m_placement = Placement::Placed;
    if (frameGeometry().topLeft() != QPoint(0, 0)) move(0, 0);  // a window's pos() includes its frame
    FitToScreen();
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // A decoration that changes later (another theme) must still fit.
    if (m_placement == Placement::Placed && frameGeometry().size() != m_fittedFrame) FitToScreen();
}

void CMainFrame::FitToScreen() {
    const QScreen* where = screen();
    if (!where) return;
    const QSize room = where->availableGeometry().size();
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QSize most = room - decoration;
    const QSize fitted = size().boundedTo(most);
    if (fitted != size()) resize(fitted);
    m_fittedFrame = frameGeometry().size();
}

ViewCommands& CMainFrame::ViewCommandTarget() const {
    return m_viewCommands ? *m_viewCommands : m_noViewCommands;
}

void CMainFrame::CreateCommands() {
    std::map<int, QString> menuTexts;
    for (const res::MenuPopup& popup : res::MainMenu()) CollectMenuTexts(popup.items, menuTexts);

    for (int id : kCommandIds) {
        auto* action = new QAction(this);
        action->setData(id);
        action->setText(menuTexts.count(id) ? menuTexts[id] : QString::number(id));
        action->setStatusTip(res::CommandPrompt(id));
        action->setToolTip(res::CommandToolTip(id));
        QList<QKeySequence> keys;
        for (const res::Accelerator& a : res::Accelerators())
            if (a.id == id) keys.append(a.key);
        action->setShortcuts(keys);
        const QPixmap image = res::ToolBarImage(id);
        if (!image.isNull()) action->setIcon(QIcon(image));
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
        addAction(action);  // keys work wherever the focus is in the frame
        m_commands[id] = action;
    }
}

void CMainFrame::CreateMenu() {
    const std::function<void(QMenu*, const std::vector<res::MenuItem>&)> fill =
        [this, &fill](QMenu* menu, const std::vector<res::MenuItem>& items) {
            for (const res::MenuItem& item : items) {
                if (!item.submenu.empty())
                    fill(menu->addMenu(item.text), item.submenu);
                else if (item.id == res::kSeparator)
                    menu->addSeparator();
                else
                    menu->addAction(m_commands.at(item.id));
            }
        };
    for (const res::MenuPopup& popup : res::MainMenu()) fill(menuBar()->addMenu(popup.text), popup.items);
}

void CMainFrame::CreateToolBar() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setMovable(true);  // the gripper
    m_toolBar->setFloatable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->setIconSize(QSize(res::kToolBarImageWidth, res::kToolBarImageHeight));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int id : res::ToolBarButtons()) {
        if (id == res::kSeparator)
            m_toolBar->addSeparator();
        else
            m_toolBar->addAction(m_commands.at(id));
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    // The message pane shows the idle text; fly-by prompts cover it while
    // they are shown and it comes back when they are cleared.
    m_messagePane = new QLabel(res::IdleText(), bar);
    bar->addWidget(m_messagePane, 1);
    for (const QString& text : res::IndicatorTexts()) {
        auto* pane = new QLabel(text, bar);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->sizeHint().width() + 6);
        pane->setEnabled(false);
        bar->addPermanentWidget(pane);
        m_indicators.push_back(pane);
    }
}

void CMainFrame::SetIndicator(int index, bool on) {
    if (index >= 0 && index < int(m_indicators.size())) m_indicators[index]->setEnabled(on);
}

void CMainFrame::RouteViewCommands() {
    QAction* toolBar = m_commands.at(cmd::ViewToolBar);
    toolBar->setCheckable(true);
    toolBar->setChecked(true);
    SetCommandHandler(cmd::ViewToolBar, [this, toolBar] { m_toolBar->setVisible(toolBar->isChecked()); });
    // Moving or closing a floating bar also changes what the check shows.
    connect(m_toolBar, &QToolBar::visibilityChanged, this, [this, toolBar](bool) {
        if (isVisible()) toolBar->setChecked(!m_toolBar->isHidden());
    });

    QAction* status = m_commands.at(cmd::ViewStatusBar);
    status->setCheckable(true);
    status->setChecked(true);
    SetCommandHandler(cmd::ViewStatusBar, [this, status] { statusBar()->setVisible(status->isChecked()); });

    SetCommandHandler(cmd::FilePrint, [this] { ViewCommandTarget().OnFilePrint(); });
    SetCommandHandler(cmd::FilePrintDirect, [this] { ViewCommandTarget().OnFilePrintDirect(); });
    SetCommandHandler(cmd::FilePrintPreview, [this] { ViewCommandTarget().OnFilePrintPreview(); });
    SetCommandHandler(cmd::HelpRequirement, [this] { ViewCommandTarget().OnHelpRequirement(); });
    SetCommandHandler(cmd::HelpHowToInput, [this] { ViewCommandTarget().OnHelpHowToInput(); });
    // The Sound menu's choices show a check mark while in force, each side
    // on its own; the form sets them, and takes the route commands away once
    // acquisition has started.
    for (int id : {cmd::SoundInputCard, cmd::SoundInputFile, cmd::SoundMonitorCard, cmd::SoundMonitorFile,
                   cmd::SoundCard}) {
        m_commands.at(id)->setCheckable(true);
        m_commands.at(id)->setChecked(id != cmd::SoundInputFile && id != cmd::SoundMonitorFile);
    }
    SetCommandHandler(cmd::SoundInputFile, [this] { ViewCommandTarget().OnSoundInputFile(); });
    SetCommandHandler(cmd::SoundMonitorFile, [this] { ViewCommandTarget().OnSoundMonitorFile(); });
    SetCommandHandler(cmd::SoundCard, [this] { ViewCommandTarget().OnSoundCard(); });
    SetCommandHandler(cmd::SoundInputCard, [this] { ViewCommandTarget().OnSoundInputCard(); });
    SetCommandHandler(cmd::SoundMonitorCard, [this] { ViewCommandTarget().OnSoundMonitorCard(); });
    SetCommandHandler(cmd::SoundDevices, [this] { ViewCommandTarget().OnSoundDevices(); });
    SetCommandHandler(cmd::ViewAnalyzer, [this] { ViewCommandTarget().OnViewAnalyzer(); });
    SetCommandHandler(cmd::ViewGenerator, [this] { ViewCommandTarget().OnViewGenerator(); });
    SetCommandHandler(cmd::MeasureResponse, [this] { ViewCommandTarget().OnMeasureResponse(); });
    for (int id : kExportIds) SetCommandHandler(id, [this, id] { ViewCommandTarget().OnFileExport(id); });
    // Exit is answered by the form and does nothing: closing the frame is the
    // way out, and nothing in the frame sends this command.
    SetCommandHandler(cmd::AppExit, [] {});
}

void CMainFrame::SetCommandHandler(int id, std::function<void()> handler) {
    QAction* action = Command(id);
    if (!action) return;
    action->setEnabled(bool(handler));
    if (handler)
        m_handlers[id] = std::move(handler);
    else
        m_handlers.erase(id);
}

void CMainFrame::Dispatch(int id) {
    auto it = m_handlers.find(id);
    if (it != m_handlers.end()) it->second();
}

QAction* CMainFrame::Command(int id) const {
    auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

std::vector<int> CMainFrame::CommandIds() const {
    std::vector<int> ids;
    for (const auto& [id, action] : m_commands) ids.push_back(id);
    return ids;
}

void CMainFrame::OnUpdateFrameTitle(const QString& documentTitle) {
    setWindowTitle(documentTitle + QStringLiteral(" - ") + res::TemplateField(res::DocField::WindowTitle));
}
