// The analyzer window's menu bar: one group of actions per menu, each built
// by its own function, so a new action is a line in its group's function and
// a new menu a line in BuildMenus. (The References menu is made afresh each
// time it opens: app/AnalyzerReferences.cpp.)
#include <QMenuBar>

#include "app/AnalyzerPanel.h"
#include "app/AnalyzerWindow.h"

namespace analyzer {

void AnalyzerWindow::BuildMenus() {
    BuildFileMenu(menuBar()->addMenu(QStringLiteral("&File")));
    BuildViewMenu(menuBar()->addMenu(QStringLiteral("&View")));
    BuildScopeMenu(menuBar()->addMenu(QStringLiteral("S&cope")));
    BuildSpectrumMenu(menuBar()->addMenu(QStringLiteral("&Spectrum")));
    BuildReferenceMenu(menuBar()->addMenu(QStringLiteral("&References")));
}

void AnalyzerWindow::BuildFileMenu(QMenu* file) {
    BuildCaptureMenu(file);
    BuildPictureMenu(file);
    file->addAction(QStringLiteral("Export &Spectrum as CSV..."), this, [this] { ExportWithDialog(true); });
    file->addAction(QStringLiteral("Export &Measurements as CSV..."), this, [this] { ExportWithDialog(false); });
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), QKeySequence::Close, this, &QWidget::close);
}

void AnalyzerWindow::BuildViewMenu(QMenu* view) {
    m_panel->AddMenuChecks(view, "View");
    view->addSeparator();
    view->addAction(QStringLiteral("Spectrogram, &Bands && Meters..."), this, [this] { OpenViews(); });
}

void AnalyzerWindow::BuildScopeMenu(QMenu* scope) {
    QAction* clear = scope->addAction(QStringLiteral("Clear &Persistence"), this, [this] {
        m_control.ClearPersistence();
        m_scopeView->Invalidate();
    });
    clear->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    clear->setToolTip(QStringLiteral("Clear the earlier sweeps the persistence shows"));
}

void AnalyzerWindow::BuildSpectrumMenu(QMenu* spectrum) {
    spectrum->addAction(QStringLiteral("Reset &Peak Hold"), this, [this] {
        m_control.ResetPeakHold();
        m_spectrumView->Invalidate();
    });
    spectrum->addAction(QStringLiteral("Reset &Average"), this, [this] {
        m_control.ResetAverage();
        m_spectrumView->Invalidate();
    });
}

}  // namespace analyzer
