// What the scope's handlers ask of the window that shows them: a pane to
// draw on, the data exchange with the form's controls, the texts the form
// owns, the display timer, enabling a control, telling the user something.
// The form implements it; tests and benchmarks implement it without a window.
// Every request has a default that does nothing (no window: nothing to draw
// on, nothing to show).
#pragma once

#include <QString>
#include <span>

class PaneSurface;
class QWidget;

class ScopePort {
public:
    virtual ~ScopePort() = default;

    // Opens pane `paneId` (ctl::TimePane or ctl::FreqPane) for drawing with
    // the screen mapping set; nullptr when there is nothing to draw on.
    virtual PaneSurface* OpenPane(int paneId);
    virtual void ClosePane(PaneSurface* surface);
    // Data exchange: save = true reads the controls into the members, false
    // writes the members into the controls. Returns false when a read failed.
    virtual bool UpdateData(bool save);
    // Writes the members bound to the form fields `ids` into those fields
    // only (a step shows its own fields; nothing is read back).
    virtual void ShowFields(std::span<const int> ids);
    // (Re)arms display timer 1 at `ms` milliseconds.
    virtual void SetDisplayTimer(int ms);
    virtual void EnableControl(int id, bool enable);
    // Hands the form the new text of edit `id` (a setting's own text or an
    // axis readout); the form owns its texts.
    virtual void SetText(int id, const QString& text);
    // Tells the user something went wrong (a modal message in the form).
    virtual void ShowError(const QString& text);
    // Parent for modal dialogs opened by handlers; nullptr without a window.
    virtual QWidget* DialogParent();
    // Invalidates the whole form with erase: its next paint runs the paint
    // steps, so the next display tick redraws both panes.
    virtual void InvalidateForm();
};
