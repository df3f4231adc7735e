#include "app/AnalyzerKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTableWidget>

#include "analyzer/KeyTable.h"
#include "app/AnalyzerWindow.h"
#include "app/PlotZoom.h"

namespace analyzer {

namespace {

// Changes the setting `key` as its control would: a list one entry on
// (held at its ends), a number by its field's step.
void Step(AnalyzerWindow& w, const char* key, int by) {
    const SettingRow* row = FindSettingRow(key);
    if (!row) return;
    const WindowSettings& s = w.Settings();
    double v = ControlValue(s, *row);
    if (row->control == Control::Number) {
        v += by * ShapeOf(*row, s).step;
    } else {
        v += by;
        if (v < row->lo || v > row->hi) return;
    }
    w.ApplySettings(SetFromControl(s, *row, v));
}

// A list setting to its next entry, from the last back to the first.
void Cycle(AnalyzerWindow& w, const char* key) {
    const SettingRow* row = FindSettingRow(key);
    const WindowSettings& s = w.Settings();
    const double v = ControlValue(s, *row) + 1;
    w.ApplySettings(SetFromControl(s, *row, v > row->hi ? row->lo : v));
}

// The plots' own handling of a click and a key, as the mouse and the
// keyboard give them.
void ClickSpectrum(AnalyzerWindow& w, QPointF devicePos) {
    const QPointF at = devicePos / w.SpectrumView()->LastRatio();
    QMouseEvent press(QEvent::MouseButtonPress, at, w.SpectrumView()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w.SpectrumView(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.SpectrumView()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w.SpectrumView(), &release);
}

void KeyToSpectrum(AnalyzerWindow& w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w.SpectrumView(), &press);
}

// A new marker on the highest peak the plot marks (the left channel's, or
// the right's where the left has none).
void MarkHighestPeak(AnalyzerWindow& w) {
    const SpectrumPlot& p = w.LastSpectrumPlot();
    for (int c = 0; c < 2; ++c) {
        if (!p.ch[c].shown || !p.ch[c].markHz || !p.ch[c].markDb) continue;
        const double value = p.db ? *p.ch[c].markDb : std::pow(10.0, *p.ch[c].markDb / 20);
        ClickSpectrum(w, QPointF(SpectrumHzToX(p, *p.ch[c].markHz), SpectrumValueToY(p, value, c)));
        return;
    }
}

QAction* Toggle(AnalyzerWindow& w, QMenu* menu, const QString& text, bool (*on)(const WindowSettings&),
                void (*flip)(WindowSettings&)) {
    QAction* a = menu->addAction(text);
    a->setCheckable(true);
    a->setChecked(on(w.Settings()));
    QObject::connect(a, &QAction::triggered, &w, [&w, flip] {
        WindowSettings s = w.Settings();
        flip(s);
        w.ApplySettings(s);
    });
    QObject::connect(&w, &AnalyzerWindow::settingsApplied, a, [&w, a, on] { a->setChecked(on(w.Settings())); });
    return a;
}

void AddScopeActions(AnalyzerWindow& w, QMenu* scope) {
    QAction* first = scope->actions().isEmpty() ? nullptr : scope->actions().first();
    QMenu tmp;  // built apart, then put before what the menu holds
    tmp.addAction(QStringLiteral("&Run / Stop"), &w, [&w] { w.SetPaused(!w.Paused()); });
    tmp.addAction(QStringLiteral("&Single"), &w, [&w] { w.ArmSingle(); });
    tmp.addSeparator();
    tmp.addAction(QStringLiteral("Trigger &Level Up"), &w, [&w] { Step(w, "triggerLevel", 1); });
    tmp.addAction(QStringLiteral("Trigger Level &Down"), &w, [&w] { Step(w, "triggerLevel", -1); });
    tmp.addAction(QStringLiteral("Next Trigger &Mode"), &w, [&w] { Cycle(w, "triggerMode"); });
    tmp.addAction(QStringLiteral("Next Trigger &Edge"), &w, [&w] { Cycle(w, "triggerEdge"); });
    tmp.addSeparator();
    tmp.addAction(QStringLiteral("&Faster Time Base"), &w, [&w] { Step(w, "timeIndex", -1); });
    tmp.addAction(QStringLiteral("Slo&wer Time Base"), &w, [&w] { Step(w, "timeIndex", 1); });
    tmp.addAction(QStringLiteral("Left Channel &Larger"), &w, [&w] { Step(w, "unitsIndexLeft", -1); });
    tmp.addAction(QStringLiteral("Left Channel S&maller"), &w, [&w] { Step(w, "unitsIndexLeft", 1); });
    tmp.addAction(QStringLiteral("Right Channel Lar&ger"), &w, [&w] { Step(w, "unitsIndexRight", -1); });
    tmp.addAction(QStringLiteral("Right Channel Smalle&r"), &w, [&w] { Step(w, "unitsIndexRight", 1); });
    tmp.addSeparator();
    Toggle(w, &tmp, QStringLiteral("Mar&kers"), [](const WindowSettings& s) { return s.scopeMarkers; },
           [](WindowSettings& s) { s.scopeMarkers = !s.scopeMarkers; });
    Toggle(w, &tmp, QStringLiteral("&XY"), [](const WindowSettings& s) { return s.xy; },
           [](WindowSettings& s) { s.xy = !s.xy; });
    Toggle(w, &tmp, QStringLiteral("&Goniometer"), [](const WindowSettings& s) { return s.xy && s.xyView == 1; },
           [](WindowSettings& s) {
               const bool on = s.xy && s.xyView == 1;
               s.xy = !on;
               s.xyView = on ? 0 : 1;
           });
    tmp.addSeparator();
    for (QAction* a : tmp.actions()) {
        a->setParent(scope);  // the menu keeps them when `tmp` goes
        scope->insertAction(first, a);
    }
}

void AddSpectrumActions(AnalyzerWindow& w, QMenu* spectrum) {
    spectrum->addSeparator();
    spectrum->addAction(QStringLiteral("Marker on &Highest Peak"), &w, [&w] { MarkHighestPeak(w); });
    spectrum->addAction(QStringLiteral("Remove All &Markers"), &w, [&w] { KeyToSpectrum(w, Qt::Key_Escape); });
}

void ApplyKeys(QMenu* menu, const QString& where);

// Gives `menu`'s actions their keys now and whenever it opens (after it
// fills itself, being connected later).
void FollowKeys(QMenu* menu, const QString& where) {
    if (!menu->property("keysFollowed").toBool()) {
        menu->setProperty("keysFollowed", true);
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, where] { ApplyKeys(menu, where); });
    }
    ApplyKeys(menu, where);
}

void ApplyKeys(QMenu* menu, const QString& where) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const QString text = PlainMenuText(a->text());
        if (a->menu()) {
            FollowKeys(a->menu(), where + QStringLiteral(" > ") + text);
            continue;
        }
        if (const KeyRow* row = FindKeyRow(where, text)) {
            const QKeySequence keys = QKeySequence::fromString(QString::fromUtf8(row->keys), QKeySequence::PortableText);
            if (a->shortcut() != keys) a->setShortcut(keys);
        }
    }
}

}  // namespace

QString PlainMenuText(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) out += text[i];
        else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += text[++i];
    }
    return out;
}

void InstallAnalyzerKeys(AnalyzerWindow& w) {
    if (QMenu* scope = MenuTitled(w, "S&cope")) AddScopeActions(w, scope);
    if (QMenu* spectrum = MenuTitled(w, "&Spectrum")) AddSpectrumActions(w, spectrum);
    for (QAction* a : w.menuBar()->actions())
        if (a->menu()) FollowKeys(a->menu(), PlainMenuText(a->text()));
    // Both plots take the focus by Tab as well as by a click; Tab leaves the
    // measurements table (the arrows move within it) instead of walking its cells.
    w.ScopeView()->setFocusPolicy(Qt::StrongFocus);
    w.SpectrumView()->setFocusPolicy(Qt::StrongFocus);
    w.Table()->setTabKeyNavigation(false);
}

}  // namespace analyzer
