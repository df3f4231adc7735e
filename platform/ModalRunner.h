// Runs modal dialogs. Every modal dialog of the program goes through
// RunModal, so tests (and scripted runs without a display) can answer a
// dialog instead of blocking on it: SetModalRunner installs a function that
// gets the dialog, may change its controls, and returns its result. The
// runner is kept by the application object (QCoreApplication), so it lasts
// as long as the application and no longer.
#pragma once

#include <functional>

class QDialog;

using ModalRunner = std::function<int(QDialog&)>;

// Shows `dialog` modally and returns its result (QDialog::Accepted or
// QDialog::Rejected).
int RunModal(QDialog& dialog);

// Replaces the runner; an empty function restores QDialog::exec. Returns the
// previous runner.
ModalRunner SetModalRunner(ModalRunner runner);
