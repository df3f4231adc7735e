#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/UpDown.h"

namespace {

// A vertical or horizontal control with a buddy, laid out so its arrows can
// be clicked.
struct SpinWithBuddy {
    QWidget host;
    QLineEdit* buddy = new QLineEdit(&host);
    UpDownControl* spin;
    explicit SpinWithBuddy(UpDownControl::Orientation o) : spin(new UpDownControl(o, &host)) {
        spin->SetBuddy(buddy);
        spin->setGeometry(10, 10, o == UpDownControl::Orientation::Vertical ? 14 : 28,
                          o == UpDownControl::Orientation::Vertical ? 28 : 14);
        host.resize(100, 60);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // Clicks the arrow under a point given as a fraction of the control.
    void ClickAt(double fx, double fy) {
        QPoint p(int(spin->width() * fx), int(spin->height() * fy));
        auto* arrow = qobject_cast<QToolButton*>(spin->childAt(p));
        ASSERT_NE(arrow, nullptr);
        QTest::mouseClick(arrow, Qt::LeftButton, {}, arrow->rect().center());
    }
};

// A control (not shown) with a buddy edit, its range and position set.
struct Buddied {
    QLineEdit buddy;
    UpDownControl spin;
    Buddied(int lower, int upper, int pos) {
        spin.SetBuddy(&buddy);
        spin.SetRange(lower, upper);
        spin.SetPos(pos);
    }
};

}  // namespace

TEST(UpDown, SetPosClampsIntoRangeAndWritesDecimalTextIntoBuddy) {
    QLineEdit buddy;
    UpDownControl spin;
    spin.SetBuddy(&buddy);
    spin.SetRange(30, 130);
    struct Case { int set, expect; } cases[] = {{50, 50}, {130, 130}, {131, 130}, {29, 30}, {-5, 30}, {77, 77}};
    for (auto c : cases) {
        spin.SetPos(c.set);
        EXPECT_EQ(spin.GetPos(), c.expect) << "SetPos(" << c.set << ")";
        EXPECT_EQ(buddy.text(), QString::number(c.expect)) << "SetPos(" << c.set << ")";
    }
}

TEST(UpDown, SetRangeClampsPositionWithoutWritingBuddy) {
    Buddied b(0, 360, 300);
    auto& [buddy, spin] = b;
    QSignalSpy written(&spin, &UpDownControl::positionWritten);
    spin.SetRange(0, 256);
    EXPECT_EQ(spin.GetPos(), 256);
    EXPECT_EQ(buddy.text(), QStringLiteral("300"));
    EXPECT_EQ(written.count(), 0);
}

TEST(UpDown, StepsStopAtTheEndsWithoutWrapping) {
    Buddied b(0, 4, 3);
    auto& [buddy, spin] = b;
    QSignalSpy written(&spin, &UpDownControl::positionWritten);
    EXPECT_TRUE(spin.Step(+1));
    EXPECT_FALSE(spin.Step(+1));  // at 4: no wrap to 0
    EXPECT_EQ(spin.GetPos(), 4);
    EXPECT_EQ(written.count(), 1);  // the refused step wrote nothing
    spin.SetPos(0);
    EXPECT_FALSE(spin.Step(-1));
    EXPECT_EQ(spin.GetPos(), 0);
    EXPECT_EQ(buddy.text(), QStringLiteral("0"));
}

TEST(UpDown, ReversedRangeCountsTowardsUpper) {
    UpDownControl spin;
    spin.SetRange(10, 0);
    spin.SetPos(5);
    spin.Step(+1);
    EXPECT_EQ(spin.GetPos(), 4);
    spin.SetPos(99);
    EXPECT_EQ(spin.GetPos(), 10);
}

// Which keys and which arrow count up depends on the orientation; the keys of
// the other orientation do nothing.
TEST(UpDown, ArrowKeysAndArrowClicksFollowOrientation) {
    struct Case {
        UpDownControl::Orientation orientation;
        Qt::Key up, down, ignoredA, ignoredB;
        double upX, upY, downX, downY;  // where the arrows sit, as fractions
    } cases[] = {
        {UpDownControl::Orientation::Vertical, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right,
         0.5, 0.2, 0.5, 0.8},
        {UpDownControl::Orientation::Horizontal, Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down,
         0.8, 0.5, 0.2, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation == UpDownControl::Orientation::Vertical ? "vertical" : "horizontal");
        SpinWithBuddy f(c.orientation);
        f.spin->SetRange(0, 10);
        f.spin->SetPos(5);
        f.spin->setFocus();
        QTest::keyClick(f.spin, c.up);
        EXPECT_EQ(f.spin->GetPos(), 6);
        QTest::keyClick(f.spin, c.down);
        QTest::keyClick(f.spin, c.down);
        EXPECT_EQ(f.spin->GetPos(), 4);
        QTest::keyClick(f.spin, c.ignoredA);
        QTest::keyClick(f.spin, c.ignoredB);
        EXPECT_EQ(f.spin->GetPos(), 4);
        f.ClickAt(c.upX, c.upY);
        EXPECT_EQ(f.spin->GetPos(), 5);
        EXPECT_EQ(f.buddy->text(), QStringLiteral("5"));
        f.ClickAt(c.downX, c.downY);
        f.ClickAt(c.downX, c.downY);
        EXPECT_EQ(f.spin->GetPos(), 3);
        EXPECT_EQ(f.buddy->text(), QStringLiteral("3"));
    }
}

TEST(UpDown, ClickingAnArrowFocusesTheControlSoKeysWorkAfterwards) {
    SpinWithBuddy f(UpDownControl::Orientation::Vertical);
    f.spin->SetRange(0, 10);
    f.buddy->setFocus();
    f.ClickAt(0.5, 0.2);
    EXPECT_TRUE(f.spin->hasFocus());
    QTest::keyClick(f.spin, Qt::Key_Up);
    EXPECT_EQ(f.spin->GetPos(), 2);
}

// Every position the program or the user sets is written into the buddy;
// the buddy's textChanged fires when the text differs, positionWritten fires
// for every write, positionChanged only when the position moved.
TEST(UpDown, NotificationsFromProgramAndUser) {
    SpinWithBuddy f(UpDownControl::Orientation::Horizontal);
    f.spin->SetRange(0, 20);
    QSignalSpy text(f.buddy, &QLineEdit::textChanged);
    QSignalSpy written(f.spin, &UpDownControl::positionWritten);
    QSignalSpy changed(f.spin, &UpDownControl::positionChanged);

    f.spin->SetPos(0);  // buddy was empty: the text changes, the position does not
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(changed.count(), 0);

    f.spin->SetPos(0);  // same number again: still written and notified
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(written.count(), 2);
    EXPECT_EQ(changed.count(), 0);

    f.spin->SetPos(7);
    EXPECT_EQ(text.count(), 2);
    EXPECT_EQ(text.last().at(0).toString(), QStringLiteral("7"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toInt(), 7);

    f.spin->setFocus();
    QTest::keyClick(f.spin, Qt::Key_Right);
    EXPECT_EQ(text.last().at(0).toString(), QStringLiteral("8"));
    EXPECT_EQ(written.last().at(0).toInt(), 8);
    EXPECT_EQ(changed.count(), 2);
}

TEST(UpDown, TextWrittenIntoBuddyByOthersDoesNotMoveTheControl) {
    Buddied b(0, 4, 2);
    auto& [buddy, spin] = b;
    buddy.setText(QStringLiteral("0"));
    EXPECT_EQ(spin.GetPos(), 2);
    spin.Step(+1);
    EXPECT_EQ(spin.GetPos(), 3);
    EXPECT_EQ(buddy.text(), QStringLiteral("3"));
}

TEST(UpDown, WorksWithoutBuddy) {
    UpDownControl spin(UpDownControl::Orientation::Horizontal);
    spin.SetRange(0, 3);
    QSignalSpy changed(&spin, &UpDownControl::positionChanged);
    spin.SetPos(2);
    spin.Step(+1);
    EXPECT_EQ(spin.GetPos(), 3);
    EXPECT_EQ(changed.count(), 2);
}
