// Every action of the analyzer window has a key: the menus walked against
// the key table both ways (with all four references stored, so the menus
// made when they open hold everything), no key given twice, and the keys
// doing what their actions do.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <set>

#include "analyzer/KeyTable.h"
#include "app/AnalyzerKeys.h"
#include "app/AnalyzerWindow.h"
#include "support/SynthSignals.h"

#include "AnalyzerWindowFixture.h"

using namespace analyzer;

namespace {

struct KeyTableTest : ToneWindowFixture {
    void SetUp() override {
        ToneWindowFixture::SetUp();
        w->activateWindow();  // shortcuts go to the active window
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void Run(double seconds) { AnalyzerWindowFixture::Run(*w, seconds, kScope | kSpectrum); }
    void Key(QKeySequence keys) {
        QTest::keySequence(w.get(), keys);
        QCoreApplication::processEvents();  // menus made afresh after a change
    }
    // Every action of the menus, by its menu's path, opened as the user opens them.
    struct Found {
        QString menu, text;
        QAction* action;
    };
    std::vector<Found> Actions() {
        std::vector<Found> out;
        std::function<void(QMenu*, const QString&)> walk = [&](QMenu* m, const QString& where) {
            emit m->aboutToShow();
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                const QString text = PlainMenuText(a->text());
                if (a->menu()) walk(a->menu(), where + QStringLiteral(" > ") + text);
                else out.push_back({where, text, a});
            }
        };
        for (QAction* a : w->menuBar()->actions())
            if (a->menu()) walk(a->menu(), PlainMenuText(a->text()));
        return out;
    }
};

}  // namespace

TEST_F(KeyTableTest, EveryMenuActionHasTheKeyOfItsRowAndEveryRowAnAction) {
    Run(0.5);
    // Four references, stored by their keys.
    for (QKeySequence k : {QKeySequence(Qt::CTRL | Qt::Key_1), QKeySequence(Qt::CTRL | Qt::Key_2),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2)})
        Key(k);
    ASSERT_EQ(w->References().Count(), 4);

    const std::vector<Found> found = Actions();
    std::set<const KeyRow*> matched;
    std::map<QString, QString> byKeys;
    for (const Found& f : found) {
        const std::string name = (f.menu + QStringLiteral(" > ") + f.text).toStdString();
        const KeyRow* row = FindKeyRow(f.menu, f.text);
        EXPECT_TRUE(row) << name << ": an action the key table does not know";
        EXPECT_FALSE(f.action->shortcut().isEmpty()) << name << ": an action without a key";
        if (!row) continue;
        matched.insert(row);
        EXPECT_EQ(f.action->shortcut(), QKeySequence::fromString(QString::fromUtf8(row->keys), QKeySequence::PortableText))
            << name;
        const QString keys = f.action->shortcut().toString(QKeySequence::PortableText);
        EXPECT_TRUE(byKeys.emplace(keys, f.menu + QStringLiteral(" > ") + f.text).second)
            << keys.toStdString() << " for " << name << " and " << byKeys[keys].toStdString();
    }
    for (const KeyRow& row : AnalyzerKeyTable())
        EXPECT_TRUE(matched.count(&row)) << row.menu << " > " << row.action << ": a row no menu action matches";
    EXPECT_GT(found.size(), 40u);
}

TEST_F(KeyTableTest, TheKeysDoWhatTheirActionsDo) {
    Run(0.5);
    // Run / Stop, Single.
    Key(QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(w->Paused());
    Key(QKeySequence(Qt::Key_F5));
    EXPECT_FALSE(w->Paused());
    Key(QKeySequence(Qt::Key_F6));
    EXPECT_EQ(w->Settings().triggerMode, 2) << "single";

    // The trigger's mode round its list, its level by the field's step.
    WindowSettings s = w->Settings();
    s.triggerMode = 0;
    s.triggerLevel = 0;
    w->ApplySettings(s);
    Key(QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(w->Settings().triggerMode, 1);
    Key(QKeySequence(Qt::CTRL | Qt::Key_T));
    Key(QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(w->Settings().triggerMode, 0);
    Key(QKeySequence(Qt::CTRL | Qt::Key_Up));
    EXPECT_NEAR(w->Settings().triggerLevel, 0.01, 1e-12);
    Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    EXPECT_EQ(w->Settings().triggerEdge, 1);

    // The time base and the scales a step each way, held at their ends.
    const int time = w->Settings().timeIndex;
    Key(QKeySequence(Qt::CTRL | Qt::Key_Left));
    EXPECT_EQ(w->Settings().timeIndex, time - 1);
    Key(QKeySequence(Qt::CTRL | Qt::Key_Right));
    Key(QKeySequence(Qt::CTRL | Qt::Key_Right));
    EXPECT_EQ(w->Settings().timeIndex, time + 1);
    s = w->Settings();
    s.unitsIndex[1] = int(UnitsPerDivTable().size()) - 1;
    w->ApplySettings(s);
    Key(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Down));
    EXPECT_EQ(w->Settings().unitsIndex[1], int(UnitsPerDivTable().size()) - 1) << "held at the end";
    Key(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Up));
    EXPECT_EQ(w->Settings().unitsIndex[1], int(UnitsPerDivTable().size()) - 2);
    const int left = w->Settings().unitsIndex[0];
    Key(QKeySequence(Qt::ALT | Qt::Key_Up));
    EXPECT_EQ(w->Settings().unitsIndex[0], left - 1);

    // The goniometer, and the XY view it is one of.
    Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    EXPECT_TRUE(w->Settings().xy);
    EXPECT_EQ(w->Settings().xyView, 1);
    w->ScopeView()->repaint();
    EXPECT_TRUE(w->LastScopePlot().goniometer);
    EXPECT_TRUE(SaveShot(*w, "goniometer.png"));
    Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Y));
    EXPECT_FALSE(w->Settings().xy);

    // A spectrum marker on the highest peak, then none.
    Run(0.2);
    Key(QKeySequence(Qt::CTRL | Qt::Key_M));
    w->SpectrumView()->repaint();
    const SpectrumPlot::Marker& m = w->LastSpectrumPlot().markers[0];
    ASSERT_TRUE(m.on);
    EXPECT_NEAR(m.hz, 1000, 1);
    Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    w->SpectrumView()->repaint();
    EXPECT_FALSE(w->LastSpectrumPlot().markers[0].on);

    // A reference stored by its key is hidden and deleted by its own at once.
    Key(QKeySequence(Qt::CTRL | Qt::Key_1));
    ASSERT_EQ(w->References().Count(), 1);
    Key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1));
    EXPECT_FALSE(w->References().At(0)->shown);
    Key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_1));
    EXPECT_EQ(w->References().Count(), 0);

    // The zoom keys.
    Key(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    w->SpectrumView()->repaint();
    EXPECT_LT(w->LastSpectrumPlot().hiHz / w->LastSpectrumPlot().loHz, kRate / 2 / 10 * 0.99);
    Key(QKeySequence(Qt::CTRL | Qt::Key_0));
    w->SpectrumView()->repaint();
    EXPECT_EQ(w->LastSpectrumPlot().loHz, 10);
    const double spd = w->LastScopePlot().secondsPerDiv;
    Key(QKeySequence(Qt::ALT | Qt::Key_BracketRight));
    w->ScopeView()->repaint();
    EXPECT_NEAR(w->LastScopePlot().secondsPerDiv, spd * 0.8, 1e-12);
    Key(QKeySequence(Qt::ALT | Qt::Key_0));
    w->ScopeView()->repaint();
    EXPECT_EQ(w->LastScopePlot().secondsPerDiv, spd);
}

TEST_F(KeyTableTest, TabReachesBothPlotsAndTheFocusedOneShowsIt) {
    Run(0.2);
    w->ScopeView()->setFocus();
    ASSERT_TRUE(w->ScopeView()->hasFocus());
    bool spectrum = false, scopeAgain = false;
    for (int i = 0; i < 200 && !(spectrum && scopeAgain); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        spectrum |= w->SpectrumView()->hasFocus();
        scopeAgain |= spectrum && w->ScopeView()->hasFocus();
    }
    EXPECT_TRUE(spectrum) << "the spectrum plot in the Tab chain";
    EXPECT_TRUE(scopeAgain) << "round the whole window back to the scope";
    // The focused plot's dotted frame, in the cursor colour, at its edge.
    w->SpectrumView()->setFocus();
    QImage shot(w->SpectrumView()->size(), QImage::Format_RGB32);
    w->SpectrumView()->render(&shot);
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y) lit += shot.pixelColor(0, y) == QColor(kCursor.r, kCursor.g, kCursor.b);
    EXPECT_GT(lit, shot.height() / 4) << "dots down the left edge";
}
