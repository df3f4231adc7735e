// The frame's central widget: the scope form inside a scroll area (the form
// is taller than the frame leaves room for, so it scrolls as a form view
// does), answering the frame's commands for it.
#pragma once

#include <QScrollArea>

#include "app/ViewCommands.h"

class CVantorView;

class ScopeViewHost : public QScrollArea, public ViewCommands {
    Q_OBJECT
public:
    explicit ScopeViewHost(QWidget* parent = nullptr);

    CVantorView* View() const { return m_view; }

    void OnInitialUpdate() override;
    void OnNewOrOpen(const QString& title) override;
    void OnFilePrint() override;
    void OnFilePrintDirect() override;
    void OnFilePrintPreview() override;
    bool OnFilePrintTo(const QString& printerName, QString* error) override;
    // Invalidate the form, then show the System Requirement / How to input
    // signal dialog modally (RunModal).
    void OnHelpRequirement() override;
    void OnHelpHowToInput() override;

private:
    // Shrinks the frame so the form fits without empty space around it; the
    // frame never grows.
    void FitFrame();

    CVantorView* m_view;
};
