#include "platform/ModalRunner.h"

#include <QDialog>

#include "platform/AppScoped.h"

namespace {
// The runner belongs to the application: dialogs are modal to it.
ModalRunner& Runner() { return appscoped::Get<ModalRunner>("vantor-modal-runner"); }
}  // namespace

int RunModal(QDialog& dialog) {
    if (const ModalRunner& r = Runner()) return r(dialog);
    return dialog.exec();
}

ModalRunner SetModalRunner(ModalRunner runner) {
    ModalRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}
