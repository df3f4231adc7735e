// The three information dialogs: their captions and texts, the icon, closing
// on OK, Enter and Escape, and the Help menu commands that open them.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "FormApp.h"
#include "ShellFixture.h"
#include "app/InfoDialogs.h"
#include "app/MainFrame.h"
#include "app/ScopeViewHost.h"
#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "audio/VirtualSound.h"
#include "frequency/QStringPrinter.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "resources/Artwork.h"
#include "scope/VantorView.h"

namespace {

struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<InfoDialog>()> make;
    QString caption;
    int w, h;                     // dialog units
    std::vector<QString> labels;  // the label texts, in template order
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

const std::vector<DialogCase>& Cases() {
    static const std::vector<DialogCase> cases = {
        {"About", [] { return std::make_unique<AboutDialog>(); }, QStringLiteral("Zendra Version Information"), 235,
         59,
         {QStringLiteral("Zendra.exe Version 1.3"), QStringLiteral("Copyright (C) 2026 Tessaryn"),
          QStringLiteral("https://github.com/tessaryn/vantor")}},
        {"Requirement", [] { return std::make_unique<RequirementDialog>(); }, QStringLiteral("System Requirement"), 182,
         135,
         {QStringLiteral("1) Sound card needs to be full-duplex type, which accepts recording and playing "
                         "concurrently. "),
          QStringLiteral("2) Microphone and speakers are connected to the card."),
          QStringLiteral("3) A PipeWire or PulseAudio sound server needs to be running. Get it at "
                         "https://pipewire.org/")}},
        {"HowToInput", [] { return std::make_unique<HowToInputDialog>(); }, QStringLiteral("How to input signal"), 187,
         75,
         {QStringLiteral("How to input signal. "),
          QStringLiteral("The signal needs to be injected via microphone of your PC's sound card. ")}},
    };
    return cases;
}

std::vector<QLabel*> TextLabels(Form& form) {
    std::vector<QLabel*> labels;
    for (int i = 0; i < form.Count(); ++i)
        if (form.TemplateAt(i).kind == ControlKind::Label) labels.push_back(qobject_cast<QLabel*>(form.At(i)));
    return labels;
}

class EveryInfoDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(EveryInfoDialog, CaptionTextsAndOkButton) {
    const DialogCase& c = GetParam();
    auto dlg = c.make();
    Form& form = dlg->GetForm();
    EXPECT_EQ(dlg->windowTitle(), c.caption);
    EXPECT_EQ(dlg->size(), QSize(form.Units().X(c.w), form.Units().Y(c.h)));
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());  // a fixed frame

    const std::vector<QLabel*> labels = TextLabels(form);
    ASSERT_EQ(labels.size(), c.labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        ASSERT_NE(labels[i], nullptr);
        EXPECT_EQ(labels[i]->text(), c.labels[i]);
    }
    QPushButton* ok = form.Button(kIdOk);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(form.DefaultButton(), ok);
    EXPECT_EQ(form.Button(kIdCancel), nullptr);
}

// Every text can be read whole: wrapped in its label's width it needs no
// more than the label's height.
TEST_P(EveryInfoDialog, EveryTextFitsItsLabel) {
    auto dlg = GetParam().make();
    for (QLabel* label : TextLabels(dlg->GetForm())) {
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                               Qt::TextWordWrap | Qt::AlignLeft, label->text());
        EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
        EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
        EXPECT_LE(label->geometry().right(), dlg->width()) << label->text().toStdString();
    }
}

// Shown on its own and closed with OK (click and Enter) or Escape.
TEST_P(EveryInfoDialog, ClosesOnOkEnterAndEscape) {
    struct Close {
        const char* how;
        std::function<void(InfoDialog&)> act;
        int result;
    };
    const Close closes[] = {
        {"OK click", [](InfoDialog& d) { QTest::mouseClick(d.GetForm().Button(kIdOk), Qt::LeftButton); },
         QDialog::Accepted},
        {"Enter", [](InfoDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, QDialog::Accepted},
        {"Escape", [](InfoDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const Close& close : closes) {
        SCOPED_TRACE(close.how);
        auto dlg = GetParam().make();
        dlg->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        close.act(*dlg);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), close.result);
    }
}

// Without a runner RunModal really runs the dialog modally and returns once
// the user closes it.
TEST_P(EveryInfoDialog, RunModalReturnsWhenTheUserClosesIt) {
    const ModalRunner previous = SetModalRunner({});
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        auto dlg = GetParam().make();
        bool wasModal = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != dlg.get() || !dlg->isVisible()) return;
            wasModal = dlg->isModal();
            press.stop();
            QTest::keyClick(modal, key);
        });
        press.start(10);
        QTimer::singleShot(5000, dlg.get(), [&] { dlg->done(-1); });  // never hang the run
        const int result = RunModal(*dlg);
        EXPECT_TRUE(wasModal);
        EXPECT_EQ(result, key == Qt::Key_Escape ? QDialog::Rejected : QDialog::Accepted);
    }
    SetModalRunner(previous);
}

INSTANTIATE_TEST_SUITE_P(Help, EveryInfoDialog, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

// The About dialog shows the application icon even before the application
// has made it its window icon.
TEST(AboutDialog, ShowsTheApplicationIcon) {
    const QIcon previous = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    AboutDialog about;
    QApplication::setWindowIcon(previous);
    Form& form = about.GetForm();
    ASSERT_EQ(form.TemplateAt(0).kind, ControlKind::Picture);
    auto* picture = qobject_cast<QLabel*>(form.At(0));
    ASSERT_NE(picture, nullptr);
    const QPixmap shown = picture->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(32, 32));
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32),
              res::AppIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(picture->geometry().topLeft(), QPoint(form.Units().X(11), form.Units().Y(17)));
}

// ---- The Help menu on the real frame and form --------------------------------

// The real frame with its scroll area around the form, made too low for the
// form, so no paint ever covers the whole form.
class FormInFrame : public ShellTest {
protected:
    enum class Kind { About, Requirement, HowToInput, SoundFormat, Other };
    struct Shown {
        Kind kind;
        QString caption;
        QWidget* parentWindow;
        int firstTickDoneWhileOpen;  // the form's flag once pending paints ran
    };

    void SetUp() override {
        ShellTest::SetUp();
        previousRunner = SetModalRunner([this](QDialog& d) {
            Kind kind = Kind::Other;
            if (dynamic_cast<AboutDialog*>(&d)) kind = Kind::About;
            if (dynamic_cast<RequirementDialog*>(&d)) kind = Kind::Requirement;
            if (dynamic_cast<HowToInputDialog*>(&d)) kind = Kind::HowToInput;
            if (auto* format = dynamic_cast<CSoundFormatDlg*>(&d)) {
                kind = Kind::SoundFormat;
                format->m_rateRadio = 2;  // 44100 Hz, as if picked and confirmed
            }
            QCoreApplication::processEvents();
            shown.push_back({kind, d.windowTitle(), d.parentWidget() ? d.parentWidget()->window() : nullptr,
                             View()->Model().m_firstTickDone});
            return int(QDialog::Accepted);
        });
        app = MakeFormApp(ui, host, VirtualCardEngine());
        ASSERT_TRUE(app->InitInstance({}));
        ASSERT_TRUE(host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->MainFrame()));
        // The form's controls fit the 640 x 560 frame; a lower frame leaves
        // them less room than they need.
        app->MainFrame()->resize(app->MainFrame()->width(), 400);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->viewport()->height() < View()->height(); }, 2000));
        // The first paint of the form and the tick after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return View()->Model().m_firstTickDone == 1; }, 2000));
        QTest::qWait(30);
    }
    void TearDown() override {
        if (host) View()->Engine().ReleaseSoundDevices();
        app.reset();
        SetModalRunner(previousRunner);
    }

    CVantorView* View() { return host->View(); }
    void Command(int id) {
        QAction* action = app->MainFrame()->Command(id);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }

    QPointer<ScopeViewHost> host;
    std::vector<Shown> shown;
    ModalRunner previousRunner;
};

TEST_F(FormInFrame, EachCommandOpensItsDialogOverTheFrame) {
    const struct {
        int command;
        Kind kind;
        const char* caption;
    } cases[] = {
        {57664, Kind::About, "Zendra Version Information"},
        {32771, Kind::Requirement, "System Requirement"},
        {32772, Kind::HowToInput, "How to input signal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        shown.clear();
        Command(c.command);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, c.kind);
        EXPECT_EQ(shown[0].caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(shown[0].parentWindow, app->MainFrame());
    }
}

// Requirement and How to input invalidate the whole form before the dialog
// opens: the repaint (after which the next tick redraws both panes) has run
// by the time the dialog is up.
TEST_F(FormInFrame, RequirementAndHowToInputRepaintTheFormFirst) {
    for (int command : {32771, 32772}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(QTest::qWaitFor([&] { return View()->Model().m_firstTickDone == 1; }, 2000));
        shown.clear();
        Command(command);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].firstTickDoneWhileOpen, 0);
    }
}

// Set Format repaints the form too: the panes are redrawn for the new rate
// (their own axis labels follow it) without waiting for Start.
TEST_F(FormInFrame, SetFormatRedrawsThePanesForTheNewRate) {
    QAbstractButton* setFormat = View()->GetForm().AnyButton(ctl::SetFormat);
    ASSERT_NE(setFormat, nullptr);
    QTest::mouseClick(setFormat, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, Kind::SoundFormat);
    EXPECT_EQ(shown[0].firstTickDoneWhileOpen, 0);
    EXPECT_EQ(View()->Model().m_signal.m_sampleRate, 44100.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return View()->Model().m_firstTickDone == 1; }, 2000));
    EXPECT_EQ(View()->DisplayTimerInterval(), View()->Model().m_sweepPeriodMs);
}

}  // namespace
