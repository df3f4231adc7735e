// The form in the frame's scroll area scrolls over its controls and a margin
// below them, never over the template's empty space.
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include "FormApp.h"
#include "ShellFixture.h"
#include "app/MainFrame.h"
#include "app/ScopeViewHost.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "platform/Form.h"
#include "scope/VantorView.h"

namespace {

class ScrollRangeTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        app = MakeFormApp(ui, host, VirtualCardEngine());
        ASSERT_TRUE(app->InitInstance({}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->MainFrame()));
        QTest::qWait(50);  // the frame's fit to the form
    }
    void TearDown() override {
        if (host) host->View()->Engine().ReleaseSoundDevices();
        app.reset();
    }

    // The lowest edge of the form's visible controls, and the margin above
    // its first one.
    std::pair<int, int> ControlsBottomAndTopMargin() {
        const Form& form = host->View()->GetForm();
        int bottom = 0, top = form.Size().height();
        for (int i = 0; i < form.Count(); ++i) {
            if (form.At(i)->isHidden()) continue;
            bottom = std::max(bottom, form.At(i)->geometry().bottom() + 1);
            top = std::min(top, form.At(i)->y());
        }
        return {bottom, top};
    }

    QPointer<ScopeViewHost> host;
};

TEST_F(ScrollRangeTest, ControlsThatFitDoNotScroll) {
    const auto [bottom, margin] = ControlsBottomAndTopMargin();
    ASSERT_LT(bottom, host->View()->FormSize().height()) << "the template has empty space below its controls";
    ASSERT_LE(bottom, host->viewport()->height()) << "the controls fit the 640 x 560 frame";
    EXPECT_EQ(host->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(host->View()->height(), host->viewport()->height());
    EXPECT_GE(host->View()->height(), bottom);
    EXPECT_LE(host->View()->height(), bottom + margin);
}

TEST_F(ScrollRangeTest, ALowFrameScrollsToTheLastControlsAndAMargin) {
    CMainFrame* frame = app->MainFrame();
    for (int height : {400, 300, 520}) {
        SCOPED_TRACE(height);
        frame->resize(frame->width(), height);
        QTest::qWait(20);
        const auto [bottom, margin] = ControlsBottomAndTopMargin();
        QScrollBar* bar = host->verticalScrollBar();
        if (bottom <= host->viewport()->height()) {
            EXPECT_EQ(bar->maximum(), 0);
            continue;
        }
        bar->setValue(bar->maximum());
        QTest::qWait(20);
        // At the end of the range the lowest controls are in view, with as
        // much room below them as above the first row, and no more.
        const int shownBottom = -host->View()->y() + host->viewport()->height();
        EXPECT_EQ(shownBottom, bottom + margin);
        EXPECT_EQ(host->View()->height(), bottom + margin);
    }
}

}  // namespace
