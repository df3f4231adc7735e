/*
 * Checks the main frame that the shell fixture brings up through Start(). Each command is looked
 * up by its integer id through Command(), and it must carry the status prompt, tooltip, key list
 * and enabled state from a fixed table. The menu bar's popups and the toolbar must list their
 * actions in a set order, with separators read as id 0. The status bar must show its idle text and
 * indicator panes, and the View toggles must hide and show the bars. Triggers and key clicks must
 * reach the counters held by the fixture's view and ui members. One test builds a frame directly,
 * without Start(), to see how commands behave before any hooks or handlers are plugged in.
 */
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "ShellFixture.h"
#include "app/MainFrame.h"

namespace {

// One expected command. keys must equal shortcuts() in full, order included, because QList
// equality compares element by element, so the primary key has to come first.
struct CommandCase {
    int id;
    const char* prompt;   // status-bar prompt ("" = none)
    // An empty toolTip skips the tooltip check altogether rather than demanding an empty tooltip.
    // An empty prompt, by contrast, is still compared, so it asserts that the status tip is empty.
    const char* toolTip;  // "" = none
    std::vector<QKeySequence> keys;
    bool enabled;
};

// What each command of the frame shows and answers once the application is up.
const std::vector<CommandCase>& CommandCases() {
    // Built once on the first call. The row order here does not matter to the first test, which
    // sorts the ids before comparing them.
    static const std::vector<CommandCase> cases = {
        {57600, "新規にﾌｧｲﾙを作成", "新規ﾌｧｲﾙ", {QKeySequence("Ctrl+N")}, true},
        {57601, "既存のﾌｧｲﾙを開く", "開く", {QKeySequence("Ctrl+O")}, true},
        {57603, "作業中のﾌｧｲﾙを上書きして保存", "保存", {QKeySequence("Ctrl+S")}, true},
        {57606, "ﾌﾟﾘﾝﾀ/印刷ｵﾌﾟｼｮﾝの変更", "印刷設定", {}, true},
        {57607, "作業中のﾌｧｲﾙを印刷", "印刷", {QKeySequence("Ctrl+P")}, true},
        {57608, "", "", {}, true},
        {57609, "印刷ｲﾒｰｼﾞを表示", "印刷ﾌﾟﾚﾋﾞｭｰ", {}, true},
        {57634, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "ｺﾋﾟｰ",
         {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}, false},
        {57635, "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "切り取り",
         {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}, false},
        {57637, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け", "貼り付け",
         {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}, false},
        {57643, "", "", {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}, false},
        {57664, "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示", "ﾊﾞｰｼﾞｮﾝ情報", {}, true},
        {57665, "", "", {}, true},
        {57680, "", "", {QKeySequence("F6")}, false},
        {57681, "", "", {QKeySequence("Shift+F6")}, false},
        {59392, "ﾂｰﾙ ﾊﾞｰの 表示/非表示", "ﾂｰﾙ ﾊﾞｰの表示切り替え", {}, true},
        {59393, "ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示", "ｽﾃｰﾀｽ ﾊﾞｰの表示切り替え", {}, true},
        {32771, "", "", {}, true},
        {32772, "", "", {}, true},
        {32800, "", "", {}, true},
        {32801, "", "", {}, true},
        {32802, "", "", {}, true},
        {32803, "", "", {}, true},
        {32804, "", "", {}, true},
        {32805, "", "", {}, true},
        {32810, "Open the analyzer window: both channels, measurements, spectrum", "Analyzer", {}, true},
        {32811, "Open the signal generator: tones, noise, sweeps on the output", "Generator", {}, true},
        {32812, "Measure a device's response with a sweep: magnitude, phase, distortion, impulse", "Response", {}, true},
        {32820, "Save both panes as a PNG image", "Export PNG", {}, true},
        {32821, "Save both panes as an SVG drawing", "Export SVG", {}, true},
        {32822, "Save the shown block as CSV: time, left, right", "Export block CSV", {}, true},
        {32823, "Save the shown block as a WAV file", "Export block WAV", {}, true},
        {32824, "Save the shown spectrum as CSV: frequency, amplitude", "Export spectrum CSV", {}, true},
    };
    return cases;
}

// Separators become 0, so a menu or toolbar can be compared as a single list of ints. A
// non-separator action with no data also gives 0 through toInt(), which is how the Export submenu
// entry is expected below.
int IdOf(const QAction* a) { return a->isSeparator() ? 0 : a->data().toInt(); }

}  // namespace

using MainFrameTest = ShellTest;

// Every table row must match its action. The sorted table ids must then equal CommandIds(), so the
// frame may hold neither more nor fewer commands than the table lists.
TEST_F(MainFrameTest, CommandsCarryTheirPromptsToolTipsKeysAndStates) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    std::vector<int> expectedIds;
    for (const CommandCase& c : CommandCases()) {
        // Many rows share one loop, so the id labels any failure with the row it came from.
        SCOPED_TRACE(c.id);
        expectedIds.push_back(c.id);
        QAction* a = frame->Command(c.id);
        // This is an assertion because a is dereferenced just below; one missing command ends the
        // test.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->data().toInt(), c.id);
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(c.prompt));
        if (*c.toolTip) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.toolTip));
        }
        EXPECT_EQ(a->shortcuts(), QList<QKeySequence>(c.keys.begin(), c.keys.end()));
        EXPECT_EQ(a->isEnabled(), c.enabled);
    }
    // The equality passes only if CommandIds() returns its ids in ascending order.
    std::sort(expectedIds.begin(), expectedIds.end());
    EXPECT_EQ(frame->CommandIds(), expectedIds);
}

TEST_F(MainFrameTest, MenuHoldsPrintViewSoundAndHelpPopups) {
    ASSERT_TRUE(Start());
    struct Popup {
        QString title;
        std::vector<std::pair<QString, int>> items;
    };
    // The expected texts include the & mnemonics, and for Print also the tab and the shortcut
    // text, exactly as set. Each entry pairs the text with the id IdOf() reads.
    const std::vector<Popup> expected = {
        // The classic items, then File > Export (a submenu, id 0 here).
        {"Print(&F)",
         {{"Print(&P)...\tCtrl+P", 57607},
          {"Print Preview(&V)", 57609},
          {"Printer Settings(&R)...", 57606},
          {"", 0},
          {"Export(&E)", 0}}},
        {"View(&V)", {{"Tool Bar(&T)", 59392}, {"Status Bar(&S)", 59393}, {"Analyzer(&A)...", 32810}, {"Generator(&G)...", 32811}}},
        {"Sound(&S)",
         {{"Input from Sound Card(&N)", 32804},
          {"Input from WAV File(&I)...", 32800},
          {"", 0},
          {"Monitor to Sound Card(&M)", 32805},
          {"Monitor to WAV File(&O)...", 32801},
          {"", 0},
          {"Sound Card(&C)", 32802},
          {"Sound Devices(&D)...", 32803}}},
        {"Measure(&M)", {{"Response(&R)...", 32812}}},
        {"Help(&H)", {{"Requirement(&R)", 32771}, {"How to input(&I)", 32772}, {"Version(&A)...", 57664}}},
    };
    const QList<QAction*> popups = app->MainFrame()->menuBar()->actions();
    // Sizes are asserted before indexing, so a short list cannot read past its end.
    ASSERT_EQ(popups.size(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title.toStdString());
        EXPECT_EQ(popups[i]->text(), expected[i].title);
        ASSERT_NE(popups[i]->menu(), nullptr);
        const QList<QAction*> items = popups[i]->menu()->actions();
        // Each popup's item count is checked first for the same reason, before the items are
        // indexed by j.
        ASSERT_EQ(items.size(), int(expected[i].items.size()));
        for (int j = 0; j < items.size(); ++j) {
            EXPECT_EQ(items[j]->text(), expected[i].items[j].first);
            EXPECT_EQ(IdOf(items[j]), expected[i].items[j].second);
        }
    }
}

TEST_F(MainFrameTest, ToolBarButtonsAndGapsComeInOrder) {
    ASSERT_TRUE(Start());
    QToolBar* bar = app->MainFrame()->ToolBar();
    std::vector<int> ids;
    for (QAction* a : bar->actions()) ids.push_back(IdOf(a));
    // The zeros are the gaps between button groups. For example, 57635, 57634 and 57637 form one
    // group between two separators.
    EXPECT_EQ(ids, (std::vector<int>{57600, 57601, 57603, 0, 57635, 57634, 57637, 0, 57607, 0, 57664}));
    EXPECT_EQ(bar->iconSize(), QSize(16, 15));
    EXPECT_TRUE(bar->isMovable());
    EXPECT_EQ(app->MainFrame()->toolBarArea(bar), Qt::TopToolBarArea);
    // Every button's icon, drawn at the bar's 16 by 15 size, must have more than 20 pixels with
    // nonzero alpha. A null or fully transparent pixmap fails this check.
    for (QAction* a : bar->actions()) {
        if (a->isSeparator()) continue;
        SCOPED_TRACE(IdOf(a));
        const QImage image = a->icon().pixmap(QSize(16, 15)).toImage();
        ASSERT_FALSE(image.isNull());
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 20) << "blank image";
    }
}

TEST_F(MainFrameTest, StatusBarShowsIdleTextAndIndicatorPanes) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    EXPECT_EQ(frame->MessagePane()->text(), QStringLiteral("ﾚﾃﾞｨ"));
    std::vector<QString> texts;
    for (QLabel* pane : frame->IndicatorPanes()) texts.push_back(pane->text());
    EXPECT_EQ(texts, (std::vector<QString>{"ｶﾅ", "CAP", "NUM", "SCRL"}));
    // A fly-by prompt covers the idle text while it is shown.
    frame->statusBar()->showMessage(frame->Command(57601)->statusTip());
    EXPECT_FALSE(frame->MessagePane()->isVisible());
    frame->statusBar()->clearMessage();
    EXPECT_TRUE(frame->MessagePane()->isVisible());
}

TEST_F(MainFrameTest, ViewMenuTogglesTheBarsAndTheirChecks) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    struct Case {
        int id;
        QWidget* bar;
    };
    // Both toggles start checked and visible. Two triggers must return to that state, so each case
    // leaves the frame as it found it.
    for (const Case& c : {Case{59392, frame->ToolBar()}, Case{59393, frame->statusBar()}}) {
        SCOPED_TRACE(c.id);
        QAction* a = frame->Command(c.id);
        EXPECT_TRUE(a->isChecked());
        EXPECT_TRUE(c.bar->isVisible());
        a->trigger();
        EXPECT_FALSE(a->isChecked());
        EXPECT_FALSE(c.bar->isVisible());
        a->trigger();
        EXPECT_TRUE(a->isChecked());
        EXPECT_TRUE(c.bar->isVisible());
    }
}

TEST_F(MainFrameTest, FormCommandsReachTheFormAndKeysReachTheirCommands) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    // Shortcuts reach only the active window, so the key clicks further down depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    frame->Command(57609)->trigger();
    frame->Command(57608)->trigger();
    frame->Command(32771)->trigger();
    frame->Command(32772)->trigger();
    // 32772 is triggered twice and expected at 2, which shows that each trigger is counted exactly
    // once.
    frame->Command(32772)->trigger();
    EXPECT_EQ(view->preview, 1);
    EXPECT_EQ(view->printDirect, 1);
    EXPECT_EQ(view->requirement, 1);
    EXPECT_EQ(view->howTo, 2);

    // Ctrl+P is the key listed for 57607 in the command table, and it must land on the view's
    // print counter.
    QTest::keyClick(frame, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(view->print, 1);
    QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
    // Ctrl+N must record exactly one title on the view's newOrOpenTitles list.
    EXPECT_EQ(view->newOrOpenTitles, QStringList{"Zendra.exe"});
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(ui.openQuestions, 1);
    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ui.saveProposals.size(), 1);
    // This is read after all four keys, so the value of 1 means it counted once across them.
    EXPECT_EQ(view->initialUpdates, 1);
}

TEST_F(MainFrameTest, FormWithoutCommandHooksLeavesItsCommandsHarmless) {
    // A plain widget as form: the form's commands go to the empty hooks.
    CMainFrame frame([](QWidget* parent) { return new QWidget(parent); });
    EXPECT_TRUE(frame.Command(57607)->isEnabled());
    frame.Command(57607)->trigger();
    // Something plugged later answers them.
    CountingView commands;
    // The command object is plugged in afterwards, and the same trigger now counts.
    frame.SetViewCommands(&commands);
    frame.Command(57607)->trigger();
    EXPECT_EQ(commands.print, 1);
    // Commands the application answers are disabled until it plugs them in.
    EXPECT_FALSE(frame.Command(57600)->isEnabled());
    // An empty handler is enough to enable the command; enabling follows registration, not what
    // the handler does.
    frame.SetCommandHandler(57600, [] {});
    EXPECT_TRUE(frame.Command(57600)->isEnabled());
}

TEST_F(MainFrameTest, FrameStartsAt640By560AtTheOriginWithoutMaximizeBox) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    EXPECT_TRUE(frame->isVisible());
    // The frame must open at the origin, at 640 by 560, with minimize and close buttons but no
    // maximize button.
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
    EXPECT_EQ(frame->size(), QSize(640, 560));
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    // The form built by the fixture must be the frame's central widget.
    EXPECT_EQ(frame->centralWidget(), view);
}

TEST_F(MainFrameTest, CaptionShowsTheDocumentTitleThenTheProduct) {
    ASSERT_TRUE(Start());
    // The caption is the document title, then " - ", then the product name.
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("Zendra.exe - Ondulix"));
}
