#include "app/ScopeViewHost.h"

#include <QTimer>
#include <QMainWindow>
#include <QScrollBar>

#include "app/InfoDialogs.h"
#include "app/Printing.h"
#include "platform/ModalRunner.h"
#include "scope/VantorView.h"

ScopeViewHost::ScopeViewHost(QWidget* parent) : QScrollArea(parent), m_view(new CVantorView) {
    setWidget(m_view);
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Window);
    // The initial update asks before the frame is shown: fit right after.
    connect(m_view, &CVantorView::frameFitRequested, this,
            [this] { QTimer::singleShot(0, this, &ScopeViewHost::FitFrame); });
}

void ScopeViewHost::OnInitialUpdate() { m_view->OnInitialUpdate(); }

// The form's settings, arrays and sound devices belong to the one scope
// session; a new or opened document only changes the frame's title.
void ScopeViewHost::OnNewOrOpen(const QString&) {}

void ScopeViewHost::OnFilePrint() { PrintWithDialog(*m_view, m_view); }
void ScopeViewHost::OnFilePrintDirect() { PrintDirect(*m_view); }
void ScopeViewHost::OnFilePrintPreview() { PrintPreview(*m_view, m_view); }

bool ScopeViewHost::OnFilePrintTo(const QString& printerName, QString* error) {
    return PrintDirect(*m_view, printerName, error) == PrintResult::Printed;
}

// The form is invalidated first, so both panes are redrawn right after the
// dialog closes over them.
void ScopeViewHost::OnHelpRequirement() {
    m_view->InvalidateForm();
    CRequirementDlg dialog(this);
    RunModal(dialog);
}

void ScopeViewHost::OnHelpHowToInput() {
    m_view->InvalidateForm();
    CHowToInputDlg dialog(this);
    RunModal(dialog);
}

void ScopeViewHost::FitFrame() {
    auto* frame = qobject_cast<QMainWindow*>(window());
    if (!frame) return;
    // The room left for the form is known once the frame is laid out on
    // screen; a frame that is never shown (print switches) keeps its size.
    if (!frame->isVisible()) return;
    const QSize form = m_view->FormSize();
    const QSize room = viewport()->size();
    const int dw = room.width() - form.width();
    const int dh = room.height() - form.height();
    QSize size = frame->size();
    if (dw > 0) size.rwidth() -= dw;
    if (dh > 0) size.rheight() -= dh;
    frame->resize(size);
}
