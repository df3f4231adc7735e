/*
 * Drives ExchangeData both ways over a small form: members written into edits, a radio group and a
 * check box, then read back. The items run in template order, so a failing read shows which
 * members were already read and which were left. The cases cover signs and spaces, the radio
 * group's -1, one message and focus on a bad integer, and silent rewrites.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <vector>

#include "platform/DataExchange.h"
#include "platform/Form.h"

namespace {

// Ids 10 and 11 are hidden edits and 12 is read-only, yet all are exchanged; radio 20 opens a
// group of three, 20 to 22, indexed 0 to 2, and 30 is a lone check box.
const DialogTemplate kSample{
    900, QString(), QStringLiteral("ＭＳ Ｐゴシック"), 9, 200, 100,
    {
        {10, ControlKind::Edit, QString(), 0, 0, 20, 12, style::Hidden},
        {11, ControlKind::Edit, QString(), 0, 14, 20, 12, style::Hidden},
        {12, ControlKind::Edit, QString(), 0, 28, 40, 12, style::ReadOnly},
        {13, ControlKind::Edit, QString(), 0, 42, 20, 12, 0},
        {20, ControlKind::Radio, QStringLiteral("A"), 50, 0, 30, 10, style::Group},
        {21, ControlKind::Radio, QStringLiteral("B"), 50, 12, 30, 10, 0},
        {22, ControlKind::Radio, QStringLiteral("C"), 50, 24, 30, 10, 0},
        {30, ControlKind::CheckBox, QStringLiteral("X"), 100, 0, 40, 10, 0},
    }};

struct Exchange : ::testing::Test {
    QWidget host;
    Form form{&host, kSample};
    int a = 0, b = 0, d = 0, radio = 0, check = 0;
    QString text;
    std::vector<QString> messages;
    MessageSink sink = [this](QWidget*, const QString& m) { messages.push_back(m); };
    // Pass order follows this list: 10, 11, 12, 13, then the radio and the check, which is what
    // lets the bad-input test find 10 read and everything after 11 untouched.
    std::vector<ExchangeItem> items{ExchangeItem::Int(10, a), ExchangeItem::Int(11, b),
                                    ExchangeItem::Text(12, text), ExchangeItem::Int(13, d),
                                    ExchangeItem::Radio(20, radio), ExchangeItem::Check(30, check)};
    bool Pass(bool save) { return ExchangeData(form, items, save, sink); }
};

}  // namespace

TEST_F(Exchange, WritesMembersIntoControls) {
    // The text item is written verbatim with its leading spaces, d = 0 comes out as plain "0", and
    // radio 2 checks the third button, 22.
    a = 5, b = -12, d = 0, text = QStringLiteral("   0"), radio = 2, check = 1;
    EXPECT_TRUE(Pass(false));
    EXPECT_EQ(form.Edit(10)->text(), QStringLiteral("5"));
    EXPECT_EQ(form.Edit(11)->text(), QStringLiteral("-12"));
    EXPECT_EQ(form.Edit(12)->text(), QStringLiteral("   0"));
    EXPECT_EQ(form.Edit(13)->text(), QStringLiteral("0"));
    EXPECT_TRUE(form.AnyButton(22)->isChecked());
    EXPECT_FALSE(form.AnyButton(20)->isChecked());
    EXPECT_TRUE(form.AnyButton(30)->isChecked());
    EXPECT_TRUE(messages.empty());
}

TEST_F(Exchange, ReadsControlsIntoMembers) {
    // Spaces around a number and a leading plus sign are accepted when reading integers, while the
    // text item takes the edit's text as it is.
    form.Edit(10)->setText(QStringLiteral(" 7 "));
    form.Edit(11)->setText(QStringLiteral("+4"));
    form.Edit(12)->setText(QStringLiteral("x1/10"));
    form.Edit(13)->setText(QStringLiteral("-360"));
    form.AnyButton(21)->setChecked(true);
    qobject_cast<QCheckBox*>(form.Control(30))->setChecked(true);
    EXPECT_TRUE(Pass(true));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(text, QStringLiteral("x1/10"));
    EXPECT_EQ(d, -360);
    EXPECT_EQ(radio, 1);
    EXPECT_EQ(check, 1);
}

TEST_F(Exchange, RadioGroupWithNothingCheckedIsMinusOneBothWays) {
    form.Edit(10)->setText(QStringLiteral("0"));
    form.Edit(11)->setText(QStringLiteral("0"));
    form.Edit(13)->setText(QStringLiteral("0"));
    radio = 5;
    EXPECT_TRUE(Pass(true));
    EXPECT_EQ(radio, -1);  // nothing checked yet

    radio = 1;
    Pass(false);
    EXPECT_TRUE(form.AnyButton(21)->isChecked());
    radio = -1;
    Pass(false);
    for (int id : {20, 21, 22}) EXPECT_FALSE(form.AnyButton(id)->isChecked()) << id;
    // The write of -1 above cleared the whole group, so this read gives -1 whatever the member
    // held before.
    radio = 7;
    Pass(true);
    EXPECT_EQ(radio, -1);
}

// A read that finds no integer shows the message once, stops the pass and
// leaves every later member as it was; earlier ones have been read.
TEST_F(Exchange, NonIntegerTextFailsThePassAndLeavesLaterFieldsUnread) {
    // An empty or blank text, letters, a trailing letter, a decimal and a number too large for an
    // int all count as no integer.
    for (const char* bad : {"", " ", "abc", "12x", "1.5", "99999999999"}) {
        SCOPED_TRACE(bad);
        messages.clear();
        a = b = d = radio = check = -100;
        text = QStringLiteral("before");
        form.Edit(10)->setText(QStringLiteral("3"));
        form.Edit(11)->setText(QString::fromLatin1(bad));
        form.Edit(12)->setText(QStringLiteral("after"));
        form.Edit(13)->setText(QStringLiteral("8"));
        form.AnyButton(20)->setChecked(true);
        EXPECT_FALSE(Pass(true));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], QStringLiteral("整数を入力してください。"));
        EXPECT_EQ(a, 3);
        EXPECT_EQ(b, -100);
        EXPECT_EQ(text, QStringLiteral("before"));
        EXPECT_EQ(d, -100);
        EXPECT_EQ(radio, -100);
        EXPECT_EQ(check, -100);
    }
}

// Edit 13 is the one that fails; the pass leaves focus on it with all of its text selected.
TEST_F(Exchange, FailedReadFocusesAVisibleEdit) {
    host.show();
    form.Edit(10)->setText(QStringLiteral("1"));
    form.Edit(11)->setText(QStringLiteral("2"));
    form.Edit(13)->setText(QStringLiteral("oops"));
    EXPECT_FALSE(Pass(true));
    EXPECT_EQ(host.focusWidget(), form.Edit(13));
    EXPECT_EQ(form.Edit(13)->selectedText(), QStringLiteral("oops"));
}

TEST_F(Exchange, WritingUnchangedValuesRaisesNoNotifications) {
    // The spies attach only after this first pass, so the second pass, writing the same values,
    // must emit nothing.
    a = 2, b = 3, d = 4, text = QStringLiteral(" 200"), radio = 0, check = 0;
    Pass(false);
    QSignalSpy textA(form.Edit(10), &QLineEdit::textChanged);
    QSignalSpy textC(form.Edit(12), &QLineEdit::textChanged);
    QSignalSpy toggled(form.AnyButton(20), &QAbstractButton::toggled);
    QSignalSpy clicked(form.AnyButton(20), &QAbstractButton::clicked);
    Pass(false);
    EXPECT_EQ(textA.count(), 0);
    EXPECT_EQ(textC.count(), 0);
    EXPECT_EQ(toggled.count(), 0);
    a = 9;
    radio = 1;
    Pass(false);
    EXPECT_EQ(textA.count(), 1);
    // Only the changed controls emit: one textChanged for a, and one toggled as button 20 loses
    // its check to 21.
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(clicked.count(), 0);  // writing a radio is not a click
}
