// The real scope form after its initial update, shown offscreen, on the
// virtual sound layer: its messages are recorded, its modal dialogs answered
// by the test, its pane drawings counted, and it is driven with QTest key
// presses and clicks.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "audio/VirtualSound.h"
#include "frequency/QStringPrinter.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "platform/UpDown.h"
#include "scope/VantorView.h"
#include "UpDownArrow.h"

// CVantorView with every pane drawing recorded.
class ScopeForm : public CVantorView {
public:
    std::vector<int> paneOpens;  // pane ids, in the order drawn
    std::vector<QString> messages;
    std::vector<int> exitCodes;

    explicit ScopeForm(std::shared_ptr<DuplexEngine> engine) : CVantorView(std::move(engine)) {
        SetMessageSink([this](QWidget*, const QString& m) { messages.push_back(m); });
        SetProcessExit([this](int code) { exitCodes.push_back(code); });
    }
    PaneSurface* OpenPane(int paneId) override {
        paneOpens.push_back(paneId);
        return CVantorView::OpenPane(paneId);
    }
};

// What the test does with the Sound Format dialog: the radio index to click
// in each group (-1: leave the group alone), then OK or Escape.
struct FormatChoice {
    int rate = -1, stereo = -1, sixteenBit = -1;
    bool ok = true;
};
// What the dialog showed when it opened: the checked index of each group.
struct FormatShown {
    int rate = -2, stereo = -2, sixteenBit = -2;
    bool operator==(const FormatShown&) const = default;
};
inline void PrintTo(const FormatShown& s, std::ostream* os) {
    *os << "{rate " << s.rate << ", stereo " << s.stereo << ", 16-bit " << s.sixteenBit << "}";
}

class FormFixture : public ::testing::Test {
protected:
    // Control ids of the Sound Format dialog (template 139).
    static constexpr int kRate11025 = 1013, kMono = 1009, kBits8 = 1011;

    void SetUp() override {
        sound = std::make_shared<VirtualSound>();
        engine = std::make_shared<DuplexEngine>(sound);
        previousRunner = SetModalRunner([this](QDialog& d) {
            ++dialogsRun;
            return answer ? answer(d) : int(QDialog::Rejected);
        });
        form = std::make_unique<ScopeForm>(engine);
        form->OnInitialUpdate();
        ASSERT_TRUE(form->SoundDevicesOpen());
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        Settle();
    }

    void TearDown() override {
        if (form->Model().m_started)
            form->EndAcquisition(QString());
        else
            form->Engine().ReleaseSoundDevices();
        form.reset();
        SetModalRunner(previousRunner);
    }

    Form& F() { return form->GetForm(); }

    // Lets pending paints of the whole form and the display tick that follows
    // them run (that tick redraws both panes), then forgets those drawings.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(15);
            ASSERT_TRUE(QTest::qWaitFor([&] { return form->Model().m_firstTickDone == 1; }, 2000));
        }
        form->paneOpens.clear();
    }

    // One arrow key on up-down `spinId` after giving it the focus: Up or
    // Right when `direction` is +1, Down or Left when it is -1.
    void Key(int spinId, int direction) {
        UpDownControl* spin = F().UpDown(spinId);
        ASSERT_NE(spin, nullptr);
        if (!form->isActiveWindow()) {  // a dialog was shown over it
            form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        }
        spin->setFocus();
        ASSERT_TRUE(spin->hasFocus());
        const bool vertical = spin->GetOrientation() == UpDownControl::Orientation::Vertical;
        const Qt::Key key = direction > 0 ? (vertical ? Qt::Key_Up : Qt::Key_Right)
                                          : (vertical ? Qt::Key_Down : Qt::Key_Left);
        QTest::keyClick(spin, key);
    }

    // A click on an arrow of up-down `spinId`: the up / right one when `up`.
    void ClickArrow(int spinId, bool up) {
        UpDownControl* spin = F().UpDown(spinId);
        ASSERT_NE(spin, nullptr);
        ClickUpDownArrow(*spin, up);
    }

    // Moves up-down `spinId` to `pos` with arrow keys.
    void KeyTo(int spinId, int pos) {
        UpDownControl* spin = F().UpDown(spinId);
        while (spin->GetPos() != pos) {
            const int before = spin->GetPos();
            Key(spinId, pos > before ? +1 : -1);
            ASSERT_NE(spin->GetPos(), before) << "up-down " << spinId << " stuck at " << before;
        }
    }

    // A click on a button, radio button or check box of a form, on its
    // indicator for the latter two.
    static void ClickOn(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        const bool indicator = qobject_cast<QRadioButton*>(b) || qobject_cast<QCheckBox*>(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, indicator ? QPoint(6, b->height() / 2) : b->rect().center());
    }
    void Click(int id) { ClickOn(F().AnyButton(id)); }

    QString Text(int editId) {
        QLineEdit* e = F().Edit(editId);
        EXPECT_NE(e, nullptr) << editId;
        return e ? e->text() : QString();
    }
    bool Enabled(int id) { return F().Control(id)->isEnabled(); }
    bool Checked(int id) { return F().AnyButton(id)->isChecked(); }

    // Set Format, answering the Sound Format dialog with `choice`; returns
    // what the dialog showed when it opened.
    FormatShown SetFormat(FormatChoice choice) {
        FormatShown shown;
        answer = [&](QDialog& d) {
            auto* dlg = dynamic_cast<CSoundFormatDlg*>(&d);
            if (!dlg) {
                ADD_FAILURE() << "not the Sound Format dialog: " << d.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            dlg->show();
            if (!QTest::qWaitForWindowExposed(dlg)) ADD_FAILURE() << "dialog not shown";
            Form& f = dlg->GetForm();
            shown = {f.CheckedRadio(kRate11025), f.CheckedRadio(kMono), f.CheckedRadio(kBits8)};
            if (choice.rate >= 0) ClickOn(f.RadioGroup(kRate11025).at(choice.rate));
            if (choice.stereo >= 0) ClickOn(f.RadioGroup(kMono).at(choice.stereo));
            if (choice.sixteenBit >= 0) ClickOn(f.RadioGroup(kBits8).at(choice.sixteenBit));
            if (choice.ok)
                ClickOn(f.Button(kIdOk));
            else
                QTest::keyClick(dlg, Qt::Key_Escape);
            EXPECT_FALSE(dlg->isVisible());
            return dlg->result();
        };
        Click(ctl::SetFormat);
        answer = nullptr;
        Settle();
        return shown;
    }

    std::shared_ptr<VirtualSound> sound;
    std::shared_ptr<DuplexEngine> engine;
    std::unique_ptr<ScopeForm> form;
    std::function<int(QDialog&)> answer;  // answers the next dialogs; none: closed at once
    int dialogsRun = 0;
    ModalRunner previousRunner;
};
