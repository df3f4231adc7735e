// The main frame: menu, tool bar, status bar, accelerator keys and the scope
// form as central widget.
//
// Every command of the menu, tool bar and keys is a QAction found by its id
// (Command). A command is enabled exactly when something answers it: the
// frame answers the tool-bar and status-bar toggles and passes the form's
// commands (print, print preview, print without dialog, the two Help dialogs,
// the Sound menu) to ViewCommands; the application plugs in the rest with
// SetCommandHandler.
// Copy, cut, paste, undo and the pane keys have no handler and stay disabled.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>

#include "app/ViewCommands.h"

class QAction;
class QLabel;
class QToolBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    using ViewFactory = std::function<QWidget*(QWidget* parent)>;

    // `makeView` builds the central widget with the frame as parent; without
    // one the frame holds an empty widget. If the widget derives from
    // ViewCommands it answers the form's commands.
    explicit CMainFrame(const ViewFactory& makeView = {}, QWidget* parent = nullptr);

    QWidget* View() const { return m_view; }
    // Who answers the form's commands: the view, a plugged object, or the
    // empty placeholder hooks.
    ViewCommands& ViewCommandTarget() const;
    void SetViewCommands(ViewCommands* commands) { m_viewCommands = commands; }

    // Routes command `id` to `handler` and enables it (no handler: disabled).
    void SetCommandHandler(int id, std::function<void()> handler);
    QAction* Command(int id) const;
    std::vector<int> CommandIds() const;  // every command of the frame, ascending

    QToolBar* ToolBar() const { return m_toolBar; }
    QLabel* MessagePane() const { return m_messagePane; }
    const std::vector<QLabel*>& IndicatorPanes() const { return m_indicators; }
    // Shows an indicator's text as on (Caps Lock and friends are not
    // readable through Qt, so the panes start off).
    void SetIndicator(int index, bool on);

    // The caption: "<document title> - <window title>".
    void OnUpdateFrameTitle(const QString& documentTitle);

    // Shrinks the frame, window manager's decoration included, to the
    // screen's available area when it is larger (at a high scale factor the
    // 640 x 560 frame is taller than some screens). Done when the frame is
    // first shown, again once the decoration is known, and by the form
    // after it has fitted the frame to itself.
    void FitToScreen();

protected:
    // Once the first show is framed by the window manager, the frame's outer
    // corner goes to (0, 0).
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    enum class Placement { NotShown, AwaitingDecoration, Placed };
    static constexpr int kPlacementTries = 40, kPlacementRetryMs = 50;  // about 2 s
    void PlaceFrame();

private:
    void CreateCommands();
    void CreateMenu();
    void CreateToolBar();
    void CreateStatusBar();
    void RouteViewCommands();
    void Dispatch(int id);

    QWidget* m_view = nullptr;
    ViewCommands* m_viewCommands = nullptr;
    // The placeholder hooks used while no form answers the form's commands.
    mutable ViewCommands m_noViewCommands;
    std::map<int, QAction*> m_commands;
    std::map<int, std::function<void()>> m_handlers;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_messagePane = nullptr;
    std::vector<QLabel*> m_indicators;
    Placement m_placement = Placement::NotShown;
    int m_placementTries = 0;
    QSize m_fittedFrame;  // the frame's outer size when it was last fitted to the screen
};
