/*
 * Tests that Form builds the widgets of a dialog template, places them through DialogUnits and
 * keeps the template's rules on visibility, read-only state, focus, buddies, radio groups and
 * default buttons. DialogUnits turns template coordinates into pixels from two base values taken
 * from the template font. Each Form is given a parent widget or dialog and built from a
 * DialogTemplate. Its controls are then reached by index in template order (At, TemplateAt) or by
 * control id (Button, Edit, UpDown, ControlAs). Interaction tests show the parent and wait until
 * it is exposed before they send clicks or keys.
 */
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "platform/Fonts.h"
#include "platform/Form.h"
#include "platform/UpDown.h"
#include "resources/ControlIds.h"
#include "resources/Templates.h"

// X maps through baseX/4 and Y through baseY/8, so with {6, 12} both scale by 1.5. Each edge is
// mapped and rounded on its own, and the width and height are the differences of the rounded
// edges. For example, x = 99 gives 148.5, which rounds to 149, and x + w = 118 gives 177, so the
// width is 28.
TEST(DialogUnits, MapsEachEdgeWithRounding) {
    const DialogUnits u{6, 12};
    struct Case { int x, y, w, h; QRect px; } cases[] = {
        {0, 0, 4, 8, QRect(0, 0, 6, 12)},
        {81, 62, 206, 67, QRect(122, 93, 309, 101)},  // 121.5 -> 122, 430.5 -> 431; 193.5 -> 194
        {1, 1, 1, 1, QRect(2, 2, 1, 1)},              // 1.5 -> 2, 3; 1.5 -> 2, 3
        {99, 51, 19, 10, QRect(149, 77, 28, 15)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(u.Map(c.x, c.y, c.w, c.h), c.px) << c.x << "," << c.y << "," << c.w << "," << c.h;
    EXPECT_EQ(u.X(334), 501);
    EXPECT_EQ(u.Y(331), 497);  // 496.5 rounds up
}

// baseX is checked against the average advance of the 52 Latin letters. The tolerance allows baseX
// to be rounded to a whole pixel, plus one pixel of difference spread over the whole sample. baseY
// is the font's line height.
TEST(DialogUnits, BaseUnitsComeFromTheTemplateFont) {
    const QFont font = TemplateFont(QStringLiteral("ＭＳ Ｐゴシック"), 9);
    const DialogUnits u = DialogUnits::ForFont(font);
    const QFontMetricsF m(font);
    const double average =
        m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    EXPECT_NEAR(u.baseX, average, 0.5 + 1.0 / 52);
    EXPECT_EQ(u.baseY, QFontMetrics(font).height());
    // A larger font gives larger units.
    const DialogUnits big = DialogUnits::ForFont(TemplateFont(QStringLiteral("ＭＳ Ｐゴシック"), 18));
    EXPECT_GT(big.baseX, u.baseX);
    EXPECT_GT(big.baseY, u.baseY);
}

namespace {

// host is declared before form so it exists when form is built on it. IdOf returns -2 for a widget
// that is not one of the form's controls, a value distinct from every id in these templates,
// including -1.
struct ScopeFormFixture : ::testing::Test {
    QWidget host;
    Form form{&host, Template(tpl::ScopeForm)};
    int IdOf(QWidget* w) const {
        for (int i = 0; i < form.Count(); ++i)
            if (form.At(i) == w) return form.TemplateAt(i).id;
        return -2;
    }
};

}  // namespace

TEST_F(ScopeFormFixture, BuildsAllControlsWithTheirKinds) {
    // The seven per-class counts add up to 93, so they cover every control.
    ASSERT_EQ(form.Count(), 93);
    std::map<QString, int> kinds;
    for (int i = 0; i < form.Count(); ++i) kinds[form.At(i)->metaObject()->className()]++;
    EXPECT_EQ(kinds["QPushButton"], 4);
    EXPECT_EQ(kinds["UpDownControl"], 18);
    EXPECT_EQ(kinds["QLineEdit"], 43);  // 34 hidden, 2 readouts, 7 axis texts
    EXPECT_EQ(kinds["QRadioButton"], 4);
    EXPECT_EQ(kinds["QCheckBox"], 2);
    EXPECT_EQ(kinds["QGroupBox"], 2);
    EXPECT_EQ(kinds["QLabel"], 20);  // 18 labels, 2 panes

    EXPECT_EQ(form.Button(ctl::SetFormat)->text(), QStringLiteral("Set Format"));
    EXPECT_EQ(form.Button(ctl::StartStop)->text(), QStringLiteral("Start / Stop"));
    EXPECT_EQ(form.AnyButton(ctl::TriggerEnable)->text(), QStringLiteral("Trigger Enable"));
    // Controls with id -1 may share that id, so a lookup by -1 finds nothing even though such
    // controls exist.
    EXPECT_EQ(form.ControlAs<QGroupBox>(-1), nullptr);  // static ids are not looked up
    // At takes the index in template order, not a control id.
    EXPECT_EQ(qobject_cast<QLabel*>(form.At(79))->text(), QStringLiteral("Sweep Period"));
    EXPECT_EQ(qobject_cast<QGroupBox*>(form.At(92))->title(), QStringLiteral("Frequency Domain"));
    EXPECT_EQ(form.DefaultButton(), form.Button(ctl::SetFormat));
    EXPECT_TRUE(form.Button(ctl::SetFormat)->isDefault());
    EXPECT_EQ(form.Control(4242), nullptr);
}

TEST_F(ScopeFormFixture, HiddenReadOnlyAndBorderStyles) {
    // Hidden: the 34 edits carrying texts and positions.
    int hidden = 0;
    // isHidden asks about the control's own hidden flag. It does not depend on whether host has
    // been shown.
    for (int i = 0; i < form.Count(); ++i) hidden += form.At(i)->isHidden();
    EXPECT_EQ(hidden, 34);
    EXPECT_TRUE(form.Edit(ctl::TimeXRangeText)->isHidden());
    EXPECT_TRUE(form.Edit(ctl::TimeXRangeText)->isReadOnly());
    EXPECT_TRUE(form.Edit(ctl::TimeXRangePos)->isHidden());
    EXPECT_FALSE(form.Edit(ctl::TimeXRangePos)->isReadOnly());
    EXPECT_FALSE(form.Edit(ctl::TriggerText)->isHidden());
    EXPECT_TRUE(form.Edit(ctl::TriggerText)->isReadOnly());
    EXPECT_TRUE(form.Edit(ctl::TriggerText)->hasFrame());
    EXPECT_TRUE(form.Edit(ctl::TimeAxisTop)->isReadOnly());
    EXPECT_FALSE(form.Edit(ctl::TimeAxisTop)->hasFrame());
}

TEST_F(ScopeFormFixture, TabStopsAsLaidOut) {
    // The set holds the ids that take focus by Tab. Their tab order is checked separately below.
    const std::set<int> expected{1001, 1000, 1016, 1037, 1040, 1095, 1096, 1097, 1030, 1032,
                                 1085, 1086, 1087, 1088, 1089, 1090, 1091};
    std::set<int> tabStops;
    for (int i = 0; i < form.Count(); ++i)
        if (form.At(i)->focusPolicy() & Qt::TabFocus) tabStops.insert(form.TemplateAt(i).id);
    EXPECT_EQ(tabStops, expected);
    // Up-downs and first radios still take focus by click (arrow keys).
    EXPECT_EQ(form.UpDown(ctl::SweepPeriod)->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(form.AnyButton(ctl::DcCoupling)->focusPolicy(), Qt::ClickFocus);
}

TEST_F(ScopeFormFixture, TabKeyWalksTheTabStopsInTemplateOrder) {
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    form.Button(ctl::SetFormat)->setFocus();
    // SetFormat has id 1001, so the walk starts from the first tab stop in template order.
    std::vector<int> visited{IdOf(QApplication::focusWidget())};
    // Seventeen presses cover all 17 stops, and the last one wraps back to 1001. That gives 18
    // entries in all.
    for (int i = 0; i < 17; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(IdOf(QApplication::focusWidget()));
    }
    const std::vector<int> expected{1001, 1000, 1016, 1037, 1040, 1030, 1032, 1085, 1086,
                                    1087, 1088, 1089, 1090, 1091, 1095, 1096, 1097, 1001};
    EXPECT_EQ(visited, expected);
}

// Every tab stop shows that it has the keyboard focus: the axis texts
// (read-only, no frame, empty: the panes' drawing writes the axes) get a
// shaded background while they have it, and lose it again; they stay where
// they are.
TEST_F(ScopeFormFixture, TabStopsWithoutAFrameShowTheFocus) {
    // The host is made at least as large as the form's parent asks for, so every axis edit is laid
    // out and grab renders it fully.
    host.resize(form.At(0)->parentWidget()->sizeHint().expandedTo(QSize(800, 600)));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int id : {1085, 1086, 1087, 1088, 1089, 1090, 1091}) {
        SCOPED_TRACE(id);
        QLineEdit* edit = form.Edit(id);
        ASSERT_TRUE(edit);
        form.Button(ctl::SetFormat)->setFocus();
        QApplication::processEvents();
        const QImage before = edit->grab().toImage();
        const QRect geometry = edit->geometry();
        // Tab is given as the focus reason, because the shading is expected for keyboard focus.
        edit->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage focused = edit->grab().toImage();
        EXPECT_NE(focused, before) << "nothing shows the focus";
        // The focus shade may change pixels but must not resize or move the edit.
        EXPECT_EQ(edit->geometry(), geometry);
        form.Button(ctl::SetFormat)->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(edit->grab().toImage(), before) << "the shade goes with the focus";
    }
}

TEST_F(ScopeFormFixture, EachUpDownTakesTheEditBeforeItAsBuddy) {
    // Most buddies have the id just below the up-down's. 1026 and 1027 are exceptions, with
    // buddies 1031 and 1033, because the buddy is the edit placed before the up-down in the
    // template, not the one with the previous id.
    const std::map<int, int> buddyOf{
        {1036, 1035}, {1042, 1041}, {1045, 1044}, {1048, 1047}, {1051, 1050}, {1054, 1053},
        {1057, 1056}, {1060, 1059}, {1063, 1062}, {1066, 1065}, {1069, 1068}, {1072, 1071},
        {1075, 1074}, {1078, 1077}, {1081, 1080}, {1084, 1083}, {1026, 1031}, {1027, 1033}};
    for (auto [spin, buddy] : buddyOf) {
        ASSERT_NE(form.UpDown(spin), nullptr) << spin;
        EXPECT_EQ(form.UpDown(spin)->Buddy(), form.Edit(buddy)) << spin;
    }
    // Orientation from the style.
    EXPECT_EQ(form.UpDown(ctl::TimeXRange)->GetOrientation(), UpDownControl::Orientation::Horizontal);
    EXPECT_EQ(form.UpDown(ctl::FreqCursor2X)->GetOrientation(), UpDownControl::Orientation::Horizontal);
    EXPECT_EQ(form.UpDown(ctl::TimeYRange)->GetOrientation(), UpDownControl::Orientation::Vertical);
    EXPECT_EQ(form.UpDown(ctl::SweepPeriod)->GetOrientation(), UpDownControl::Orientation::Vertical);
}

// The panes are 360 by 100 pixels whatever the dialog units are, and their pixmap is white at its
// centre (180, 50). Only their position follows the template's units.
TEST_F(ScopeFormFixture, PanesAreWhite360By100AndPlacedInDialogUnits) {
    for (int id : {1003, 1007}) {
        auto* pane = form.ControlAs<QLabel>(id);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->size(), QSize(360, 100));
        EXPECT_EQ(pane->pixmap().toImage().pixelColor(180, 50), QColor(Qt::white));
    }
    const DialogUnits& u = form.Units();
    EXPECT_EQ(form.Control(ctl::TimePane)->pos(), QPoint(u.X(81), u.Y(62)));
    EXPECT_EQ(form.Control(ctl::TriggerText)->geometry(), u.Map(140, 271, 27, 14));
    EXPECT_EQ(form.Size(), QSize(u.X(334), u.Y(331)));
}

TEST_F(ScopeFormFixture, RadioGroupsStartAtGroupStyleAndAreExclusive) {
    // RadioGroup accepts any member's id and returns the buttons in template order. A control that
    // is not a radio gives an empty group.
    ASSERT_EQ(form.RadioGroup(ctl::AcCoupling).size(), 2u);
    EXPECT_EQ(form.RadioGroup(ctl::DcCoupling)[1], form.AnyButton(ctl::AcCoupling));
    EXPECT_EQ(form.RadioGroup(ctl::Rch)[0], form.AnyButton(ctl::Lch));
    EXPECT_TRUE(form.RadioGroup(ctl::TriggerText).empty());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The clicks pick index 0 of the coupling group and index 1 of the channel group. This checks
    // that the two groups are independent.
    QTest::mouseClick(form.AnyButton(ctl::DcCoupling), Qt::LeftButton);
    QTest::mouseClick(form.AnyButton(ctl::Rch), Qt::LeftButton);
    // Clicking in one group leaves the other alone.
    EXPECT_EQ(form.CheckedRadio(ctl::DcCoupling), 0);
    EXPECT_EQ(form.CheckedRadio(ctl::Lch), 1);
    QTest::mouseClick(form.AnyButton(ctl::AcCoupling), Qt::LeftButton);
    EXPECT_EQ(form.CheckedRadio(ctl::DcCoupling), 1);
    EXPECT_FALSE(form.AnyButton(ctl::DcCoupling)->isChecked());
    // An index of -1 unchecks every button of the group, so CheckedRadio reports -1 afterwards.
    form.CheckRadio(ctl::DcCoupling, -1);
    EXPECT_EQ(form.CheckedRadio(ctl::AcCoupling), -1);
    EXPECT_EQ(form.CheckedRadio(ctl::Rch), 1);
}

// Group boxes are laid over the controls they frame; clicks must still reach
// the controls.
TEST_F(ScopeFormFixture, ControlsInsideGroupBoxesReceiveClicks) {
    // The host gets the form's full size, so the click point lies inside a visible area.
    host.resize(form.Size());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    UpDownControl* spin = form.UpDown(ctl::TimeXRange);  // inside "Time Domain"
    spin->SetRange(0, 6);
    spin->SetPos(3);
    // The up-down is horizontal, so a click on its right half steps up: the position goes from 3
    // to 4.
    const QPoint right = spin->geometry().center() + QPoint(spin->width() / 4, 0);
    // The click goes to whichever widget childAt finds on top at that point. If the group box
    // captured the click, the position would stay at 3.
    QWidget* target = host.childAt(right);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&host, right));
    EXPECT_EQ(spin->GetPos(), 4);
    // The up-down writes its new position into its buddy edit.
    EXPECT_EQ(form.Edit(ctl::TimeXRangePos)->text(), QStringLiteral("4"));
}

// For each template the dialog takes its caption and size from the form. The OK button with kIdOk
// is the default button, and clicking it ends the dialog with Accepted and hides it.
TEST(DialogTemplatesTest, InformationAndFormatDialogsBuild) {
    struct Case { int id; QString caption; int controls; QString someText; } cases[] = {
        {tpl::About, QStringLiteral("Zendra Version Information"), 5, QStringLiteral("Zendra.exe Version 1.3")},
        {tpl::Requirement, QStringLiteral("System Requirement"), 4,
         QStringLiteral("2) Microphone and speakers are connected to the card.")},
        {tpl::HowToInput, QStringLiteral("How to input signal"), 3, QStringLiteral("How to input signal. ")},
        {tpl::SoundFormat, QStringLiteral("Sound Format"), 11, QStringLiteral("44100 Hz")},
        {tpl::FormatLocked, QStringLiteral("Warning!!"), 9, QStringLiteral("while recording!!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QDialog dialog;
        Form form(&dialog, Template(c.id));
        EXPECT_EQ(dialog.windowTitle(), c.caption);
        EXPECT_EQ(form.Count(), c.controls);
        EXPECT_EQ(dialog.size(), form.Size());
        bool found = false;
        // Texts are looked up in the template entries, not in the widgets, so hidden or unlabeled
        // controls count as well.
        for (int i = 0; i < form.Count(); ++i) found |= form.TemplateAt(i).text == c.someText;
        EXPECT_TRUE(found);
        ASSERT_NE(form.Button(kIdOk), nullptr);
        EXPECT_EQ(form.DefaultButton(), form.Button(kIdOk));
        // OK closes the dialog with "accepted".
        dialog.show();
        QTest::mouseClick(form.Button(kIdOk), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(DialogTemplatesTest, EscapeRejects) {
    QDialog dialog;
    Form form(&dialog, Template(tpl::HowToInput));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Escape goes to the dialog itself, which rejects it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(DialogTemplatesTest, SoundFormatHasThreeRadioGroups) {
    QDialog dialog;
    Form form(&dialog, Template(tpl::SoundFormat));
    EXPECT_EQ(form.RadioGroup(1014).size(), 3u);
    EXPECT_EQ(form.RadioGroup(1010).size(), 2u);
    EXPECT_EQ(form.RadioGroup(1011).size(), 2u);
    form.CheckRadio(1013, 2);
    form.CheckRadio(1009, 1);
    form.CheckRadio(1011, 0);
    EXPECT_EQ(form.CheckedRadio(1013), 2);
    EXPECT_EQ(form.CheckedRadio(1009), 1);
    EXPECT_EQ(form.CheckedRadio(1012), 0);
}

TEST(DialogTemplatesTest, RequirementNamesTheSoundServerAndWhereToGetIt) {
    const DialogTemplate& t = Template(tpl::Requirement);
    // The last control of the Requirement template holds its third numbered point.
    const QString third = t.controls.back().text;
    EXPECT_TRUE(third.startsWith(QStringLiteral("3) ")));
    EXPECT_TRUE(third.contains(QStringLiteral("PipeWire")));
    EXPECT_TRUE(third.contains(QStringLiteral("PulseAudio")));
    EXPECT_TRUE(third.contains(QStringLiteral("https://pipewire.org/")));
    EXPECT_FALSE(third.contains(QStringLiteral("DirectX")));
}

TEST(DialogTemplatesTest, FormatLockedEditsAreReadOnlyWithBorder) {
    QDialog dialog;
    Form form(&dialog, Template(tpl::FormatLocked));
    for (int id : {1009, 1010, 1011}) {
        ASSERT_NE(form.Edit(id), nullptr) << id;
        EXPECT_TRUE(form.Edit(id)->isReadOnly());
        EXPECT_TRUE(form.Edit(id)->hasFrame());
    }
    // FindTemplate returns null for an id that no template has.
    EXPECT_EQ(FindTemplate(4242), nullptr);
}

// A borderless read-only field grows to show its text: away from the control
// its right edge meets (keeping that edge), else to the right; never over a
// visible neighbour, and drawn narrower when even that room is too small.
TEST(FormGrowingFields, GrowIntoFreeSpaceOnly) {
    using K = ControlKind;
    // Only fields that are both read-only and borderless grow. The 16th field is hidden, so it
    // takes no part in growing and does not block it.
    const unsigned text = style::ReadOnly | style::NoBorder;
    // The template has id 1, no caption, Arial 9 and a size of 200 by 40 dialog units. Each
    // control row gives id, kind, text, x, y, width, height and style.
    const DialogTemplate tmpl{
        1, QString(), QStringLiteral("Arial"), 9, 200, 40,
        {
            {10, K::UpDown, QString(), 5, 5, 10, 12, 0},
            {11, K::Edit, QString(), 30, 5, 20, 12, text},    // meets the picture
            {12, K::Picture, QString(), 50, 5, 60, 12, 0},
            {13, K::Edit, QString(), 115, 5, 20, 12, text},   // free space to its right
            {14, K::Label, QStringLiteral("end"), 170, 5, 20, 12, 0},
            {15, K::Edit, QString(), 5, 25, 20, 12, text},    // nothing beside it
            {16, K::Edit, QString(), 140, 25, 10, 12, style::Hidden},  // hidden: not in the way
        }};
    QWidget host;
    Form form(&host, tmpl);
    const DialogUnits& u = form.Units();
    std::map<int, QRect> before;
    // The geometries are taken before any text is set. They are the limits the fields must shrink
    // back to and the positions the other controls must keep.
    for (int i = 0; i < form.Count(); ++i) before[form.TemplateAt(i).id] = form.At(i)->geometry();

    // Whole text shown: the cursor travels the text's width from start to end.
    auto showsWhole = [](QLineEdit* e) {
        auto cursorX = [e](int at) {
            e->setCursorPosition(at);
            e->grab();
            return e->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        };
        const int start = cursorX(0);
        const bool whole = cursorX(e->text().size()) - start == e->fontMetrics().horizontalAdvance(e->text());
        e->setCursorPosition(0);
        return whole;
    };

    struct Case {
        int id;
        QString text;
        // -1 leaves that edge unchecked.
        int left, right;  // expected edges in pixels; -1: anything between the limits
        bool narrower;    // drawn narrower, as the room ends before the text would
    };
    QLineEdit* left = form.Edit(11);
    QLineEdit* right = form.Edit(13);
    const Case cases[] = {
        {11, QStringLiteral("1"), before[11].left(), before[11].right(), false},  // fits: unchanged
        {11, QStringLiteral("-12345"), -1, before[11].right(), false},            // grows left
        {11, QStringLiteral("-12345678.9"), -1, before[11].right(), true},        // up to the up-down
        {13, QStringLiteral("326.531 ms"), before[13].left(), -1, false},         // grows right
        {13, QStringLiteral("326.531 ms and more"), before[13].left(), -1, true}, // up to the label
        {15, QStringLiteral("a longer text than the field"), before[15].left(), -1, false},
    };
    // The cases run in order on the same fields, so each case starts from the geometry the
    // previous one left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QLineEdit* e = form.Edit(c.id);
        e->setText(c.text);
        const QRect r = e->geometry();
        if (c.left >= 0) EXPECT_EQ(r.left(), c.left);
        if (c.right >= 0) EXPECT_EQ(r.right(), c.right);
        EXPECT_GE(r.width(), before[c.id].width());
        EXPECT_EQ(r.top(), before[c.id].top());
        EXPECT_EQ(r.height(), before[c.id].height());
        EXPECT_TRUE(showsWhole(e)) << r.width() << " px";
        if (c.id != 15) {
            // 15 is the up-down's right edge (5 + 10), and 170 is the label's left edge. Fields 11
            // and 13 must stay between them. Field 15 has nothing beside it.
            EXPECT_GE(r.left(), u.X(15));    // the up-down's right edge
            EXPECT_LT(r.right(), u.X(170));  // the label's left edge
        }
        EXPECT_LE(r.right(), form.Size().width());
        const int stretch = e->font().stretch();
        // A stretch of 0 means no stretch was set. A value between 1 and 99 means the font was
        // condensed to fit.
        EXPECT_EQ(stretch > 0 && stretch < 100, c.narrower) << "stretch " << stretch;
        for (int i = 0; i < form.Count(); ++i) {
            const int id = form.TemplateAt(i).id;
            // The three growing fields are skipped here, since their geometry is what the test
            // changes.
            if (id == 11 || id == 13 || id == 15) continue;
            EXPECT_EQ(form.At(i)->geometry(), before[id]) << id << " moved";
            // Hidden field 16 may be covered. Every other control must neither move nor overlap
            // the grown field.
            if (id != 16) EXPECT_FALSE(form.At(i)->geometry().intersects(r)) << id << " covered";
        }
    }
    // Shorter texts give the room back, down to the template's width.
    left->setText(QStringLiteral("2"));
    right->setText(QStringLiteral("3"));
    EXPECT_EQ(left->geometry(), before[11]);
    EXPECT_EQ(right->geometry(), before[13]);
    EXPECT_TRUE(showsWhole(left));
}
