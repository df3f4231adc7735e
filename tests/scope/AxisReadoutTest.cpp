// The axis values beside the panes are borderless read-only fields: whatever
// the controls make them say, they show their whole text (a cut minus sign
// reads as a positive value), growing only into free space.
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <map>
#include <set>

#include "FormFixture.h"

namespace {

constexpr int kAxisFields[] = {1085, 1086, 1087, 1088, 1089, 1090, 1091};

bool IsAxisField(int id) {
    for (int f : kAxisFields)
        if (f == id) return true;
    return false;
}

}  // namespace

using AxisReadoutTest = FormFixture;

TEST_F(AxisReadoutTest, EveryAxisValueShowsWholeAndNothingElseMoves) {
    // Every other control and where it sits, to see that none moves or is
    // covered.
    std::map<QWidget*, QRect> others;
    for (int i = 0; i < F().Count(); ++i) {
        QWidget* w = F().At(i);
        if (!IsAxisField(F().TemplateAt(i).id)) others[w] = w->geometry();
    }
    std::map<int, QRect> templateRects;
    for (int id : kAxisFields) templateRects[id] = F().Edit(id)->geometry();

    std::set<QString> seen;
    auto check = [&](const char* what, int spinId, int pos) {
        SCOPED_TRACE(testing::Message() << what << " up-down " << spinId << " at " << pos);
        for (int id : kAxisFields) {
            QLineEdit* e = F().Edit(id);
            const QString text = e->text();
            if (text.isEmpty()) continue;
            seen.insert(text.trimmed());
            // The cursor moved from the first character to the end travels a
            // whole text width exactly when nothing scrolled out on the left.
            // (The field keeps the cursor at its start, as it is read-only.)
            auto cursorX = [e](int at) {
                e->setCursorPosition(at);
                e->grab();  // a line edit scrolls its text when it paints
                return e->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
            };
            const int start = cursorX(0);
            EXPECT_EQ(cursorX(text.size()) - start, e->fontMetrics().horizontalAdvance(text))
                << id << " cuts \"" << text.toStdString() << "\" in " << e->width() << " px";
            e->setCursorPosition(0);
            const QRect r = e->geometry();
            EXPECT_GE(r.width(), templateRects[id].width()) << id;
            EXPECT_TRUE(r.top() == templateRects[id].top() && r.height() == templateRects[id].height()) << id;
            EXPECT_TRUE(r.left() == templateRects[id].left() || r.right() == templateRects[id].right())
                << id << " grew on both sides";
            EXPECT_GE(r.left(), 0) << id;
            EXPECT_LE(r.right(), form->FormSize().width()) << id;
            for (const auto& [w, g] : others)
                if (!w->isHidden() && !qobject_cast<QGroupBox*>(w) && w->geometry().intersects(r))
                    ADD_FAILURE() << id << " covers " << w->objectName().toStdString();
        }
        for (const auto& [w, g] : others) EXPECT_EQ(w->geometry(), g) << w->objectName().toStdString() << " moved";
    };

    // Each control that writes an axis value, through all of its positions,
    // for 8- and 16-bit samples and the lowest and highest rate.
    const int writers[] = {1084, 1045, 1036, 1060, 1063, 1066, 1069};
    for (int sixteenBit : {0, 1}) {
        for (double rate : {11025.0, 44100.0}) {
            form->Model().m_signal.m_sixteenBit = sixteenBit;
            form->Model().m_signal.m_rateIndex = rate == 11025.0 ? 0 : 2;
            form->Model().m_signal.m_sampleRate = rate;
            const char* what = sixteenBit ? "16-bit" : "8-bit";
            for (int spinId : writers) {
                UpDownControl* spin = F().UpDown(spinId);
                for (int pos = spin->Lower(); pos <= spin->Upper(); ++pos) {
                    spin->SetPos(pos);
                    check(what, spinId, pos);
                }
            }
        }
    }
    // The values that were cut before are among those shown.
    for (const char* text : {"-80.00", "-40000", "326.531 ms"}) EXPECT_TRUE(seen.count(QString::fromLatin1(text))) << text;
}
