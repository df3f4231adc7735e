// The window on a real X server with a window manager (run.sh starts Xvfb and
// icewm, which honours the buttons a window asks for): where the frame lands,
// that it fits the screen, and which buttons the fixed dialogs get.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "app/InfoDialogs.h"
#include "app/MainFrame.h"
#include "app/ScopeViewHost.h"
#include "app/VantorApp.h"
#include "audio/FormatDialogs.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "platform/Form.h"
#include "scope/VantorView.h"

namespace {

// What the window manager allows on window `w` (_NET_WM_ALLOWED_ACTIONS).
QString AllowedActions(QWidget* w) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()),
                                          QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// The frame's decoration has arrived once Qt knows the frame around the client.
bool WaitForFrame(QWidget* w) {
    return QTest::qWaitFor([w] { return w->frameGeometry() != w->geometry(); }, 5000);
}

// With VANTOR_SNAPSHOT_DIR set, saves the screen there as NAME.png, to look at.
void Snapshot(const QString& name) {
    const QString dir = qEnvironmentVariable("VANTOR_SNAPSHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(300);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString suffix = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? QStringLiteral("-scaled") : QString();
    shot.save(QDir(dir).filePath(name + suffix + QStringLiteral(".png")));
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(m_settings.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        app = std::make_unique<CVantorApp>([this](QWidget* parent) {
            host = new ScopeViewHost(std::make_shared<DuplexEngine>(std::make_shared<VirtualSound>()), parent);
            return host.data();
        });
        ASSERT_TRUE(app->InitInstance({}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->MainFrame()));
        ASSERT_TRUE(WaitForFrame(app->MainFrame()));
        QTest::qWait(200);  // the frame's fit to the form
    }
    void TearDown() override {
        if (host) host->View()->Engine().ReleaseSoundDevices();
        app.reset();
    }

    std::unique_ptr<CVantorApp> app;
    QPointer<ScopeViewHost> host;

private:
    QTemporaryDir m_settings;
};

// At a scale factor of 1 the frame and its decoration fit a 1280 x 1024
// screen easily; at 2 the 640 x 560 frame is taller than the screen's
// 640 x 512 logical pixels and must shrink (run.sh runs both).
TEST_F(DesktopTest, FrameSitsAtTheCornerWithItsTitleBarOnScreenAndFits) {
    CMainFrame* frame = app->MainFrame();
    Snapshot(QStringLiteral("frame"));
    const QRect outer = frame->frameGeometry();
    const QRect client = frame->geometry();
    const QRect room = frame->screen()->availableGeometry();
    EXPECT_EQ(outer.topLeft(), QPoint(0, 0)) << "client at " << client.x() << "," << client.y();
    EXPECT_GT(client.top(), outer.top()) << "no title bar above the client area";
    EXPECT_TRUE(room.contains(outer)) << outer.width() << "x" << outer.height() << " on " << room.width() << "x"
                                      << room.height();
    const QString actions = AllowedActions(frame);
    EXPECT_TRUE(actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE"))) << qPrintable(actions);
    EXPECT_TRUE(actions.contains(QLatin1String("_NET_WM_ACTION_MINIMIZE"))) << qPrintable(actions);
    EXPECT_FALSE(actions.contains(QLatin1String("MAXIMIZE"))) << qPrintable(actions);

    // Where the form does not fit, it scrolls exactly to its last row of
    // controls and a margin, whatever the scale.
    QScrollBar* bar = host->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTest::qWait(50);
    Snapshot(QStringLiteral("frame-scrolled"));
    const QRect shown = host->viewport()->rect().translated(host->widget()->pos() * -1);
    for (int id : {1095, 1096, 1097, 1040}) {
        QWidget* control = host->View()->GetForm().Control(id);
        EXPECT_TRUE(shown.contains(control->geometry())) << id;
    }
    EXPECT_LE(host->View()->height(), shown.bottom() + 1);
}

// The fixed dialogs: the window manager offers only closing (and moving),
// neither minimizing nor maximizing.
TEST_F(DesktopTest, FixedDialogsOfferOnlyTheCloseButton) {
    CMainFrame* frame = app->MainFrame();
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QDialog>()>>> dialogs = {
        {"About", [frame] { return std::make_unique<AboutDialog>(frame); }},
        {"Requirement", [frame] { return std::make_unique<RequirementDialog>(frame); }},
        {"HowToInput", [frame] { return std::make_unique<HowToInputDialog>(frame); }},
        {"SoundFormat", [frame] { return std::make_unique<CSoundFormatDlg>(frame); }},
        {"Warning", [frame] { return std::make_unique<CFormatLockedDlg>(frame); }},
    };
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> dialog = make();
        dialog->setWindowModality(Qt::ApplicationModal);  // as exec() shows it
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ASSERT_TRUE(WaitForFrame(dialog.get()));
        Snapshot(QString::fromLatin1(name));
        const QString actions = AllowedActions(dialog.get());
        EXPECT_TRUE(actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE"))) << qPrintable(actions);
        EXPECT_FALSE(actions.contains(QLatin1String("MINIMIZE"))) << qPrintable(actions);
        EXPECT_FALSE(actions.contains(QLatin1String("MAXIMIZE"))) << qPrintable(actions);
        dialog->hide();
    }
}

}  // namespace
