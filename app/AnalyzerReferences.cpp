// The analyzer window's References menu: store the current spectrum or
// trace of either channel, show, hide or delete each stored one, save them
// all to a file and load them again.
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTime>
#include <QTimer>

#include "app/AnalyzerWindow.h"

namespace analyzer {

namespace {

// One filter string serves both file dialogs, so saving and opening offer the same pattern plus an
// all-files choice.
const QString kFilter = QStringLiteral("Vantor references (*.vref);;All files (*)");

}  // namespace

bool AnalyzerWindow::StoreReference(Reference::Kind kind, int channel) {
    // The name gives the channel, the kind and the wall-clock time of storing in HH:mm:ss, such as
    // "R trace" followed by that time.
    const QString name = QStringLiteral("%1 %2 %3")
                             .arg(channel ? QStringLiteral("R") : QStringLiteral("L"),
                                  kind == Reference::Kind::Spectrum ? QStringLiteral("spectrum") : QStringLiteral("trace"),
                                  QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    // When the control stores nothing, the views are left alone and false goes back to the caller;
    // the Store menu action then shows a message.
    if (!m_control.StoreReference(kind, channel, name)) return false;
    // Both views are redrawn, whichever kind was stored.
    m_scopeView->Invalidate();
    m_spectrumView->Invalidate();
    return true;
}

// On failure the reason comes back in error, which the Save action shows in a warning.
bool AnalyzerWindow::SaveReferences(const QString& path, QString* error) { return References().Save(path, error); }

bool AnalyzerWindow::LoadReferences(const QString& path, QString* error) {
    // The views are redrawn only after a successful load.
    if (!References().Load(path, error)) return false;
    m_scopeView->Invalidate();
    m_spectrumView->Invalidate();
    return true;
}

void AnalyzerWindow::BuildReferenceMenu(QMenu* menu) {
    // Made afresh each time it opens: an entry per stored reference.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Everything is rebuilt from the current reference slots, so entries, check marks and
        // enabled states match the slots at that moment.
        menu->clear();
        struct Store {
            const char* text;
            Reference::Kind kind;
            int channel;
            QKeySequence keys;
        };
        const Store stores[] = {
            {"Store &Left Spectrum", Reference::Kind::Spectrum, 0, QKeySequence(Qt::CTRL | Qt::Key_1)},
            {"Store &Right Spectrum", Reference::Kind::Spectrum, 1, QKeySequence(Qt::CTRL | Qt::Key_2)},
            {"Store L&eft Trace", Reference::Kind::Trace, 0, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1)},
            {"Store R&ight Trace", Reference::Kind::Trace, 1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2)},
        };
        // With all kCount slots taken, the four store actions are disabled; their shortcuts stay
        // inactive until a slot is freed and the menu is rebuilt.
        const bool full = References().Count() == ReferenceTraces::kCount;
        for (const Store& s : stores) {
            // The Store entry is copied into the lambda, because the stores array ends when this
            // rebuild returns.
            QAction* a = menu->addAction(QString::fromUtf8(s.text), this, [this, s] {
                if (!StoreReference(s.kind, s.channel))
                    QMessageBox::information(this, windowTitle(), QStringLiteral("There is nothing of that channel to store yet."));
            });
            a->setShortcut(s.keys);
            a->setEnabled(!full);
        }
        menu->addSeparator();
        for (int i = 0; i < ReferenceTraces::kCount; ++i) {
            const auto& r = References().At(i);
            // Empty slots get no entry; the number shown is the slot number, so the numbering can
            // skip after a delete.
            if (!r) continue;
            QMenu* sub = menu->addMenu(QStringLiteral("R&%1 %2").arg(i + 1).arg(r->name));
            // A choice in a submenu rebuilds the menu only after control returns to the event
            // loop, so clear() doesn't run while the triggering action's signal is still being
            // delivered.
            connect(sub, &QMenu::triggered, menu, [menu] { QTimer::singleShot(0, menu, [menu] { emit menu->aboutToShow(); }); });
            QAction* shown = sub->addAction(QStringLiteral("&Shown"));
            shown->setCheckable(true);
            shown->setChecked(r->shown);
            // i is captured by value and names the slot as it was when the menu was built.
            connect(shown, &QAction::toggled, this, [this, i](bool on) {
                References().SetShown(i, on);
                m_scopeView->Invalidate();
                m_spectrumView->Invalidate();
            });
            sub->addAction(QStringLiteral("&Delete"), this, [this, i] {
                References().Remove(i);
                m_scopeView->Invalidate();
                m_spectrumView->Invalidate();
            });
        }
        QAction* all = menu->addAction(QStringLiteral("Delete &All"), this, [this] {
            References().Clear();
            m_scopeView->Invalidate();
            m_spectrumView->Invalidate();
        });
        // Delete All and Save are enabled only while at least one reference is stored.
        all->setEnabled(References().Count() > 0);
        menu->addSeparator();
        QAction* save = menu->addAction(QStringLiteral("&Save References..."), this, [this] {
            const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save References"),
                                                              QStringLiteral("references.vref"), kFilter);
            QString error;
            // An empty path means the dialog was cancelled, and nothing is saved.
            if (!path.isEmpty() && !SaveReferences(path, &error)) QMessageBox::warning(this, windowTitle(), error);
        });
        save->setEnabled(References().Count() > 0);
        menu->addAction(QStringLiteral("&Open References..."), this, [this] {
            const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open References"), QString(), kFilter);
            QString error;
            // A successful load redraws the views inside LoadReferences; a failure shows its error
            // in a warning.
            if (!path.isEmpty() && !LoadReferences(path, &error)) QMessageBox::warning(this, windowTitle(), error);
        });
    });
    // The shortcuts work before the menu was first opened, and those of a
    // reference just stored or loaded (by its keys) before it opens again.
    menu->aboutToShow();
    // Top-level actions schedule the same deferred rebuild, so a reference just stored gets its
    // entry and the store actions are disabled once the slots are full.
    connect(menu, &QMenu::triggered, this, [menu] { QTimer::singleShot(0, menu, [menu] { emit menu->aboutToShow(); }); });
}

}  // namespace analyzer
