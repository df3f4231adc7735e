// State that lives as long as the application object rather than in a
// variable of the process: it is held by a child of QCoreApplication, made on
// first use and destroyed with the application. For what Qt itself keeps per
// application (the font database, modal dialogs), where handing an owner
// through every caller would buy nothing.
#pragma once

#include <QCoreApplication>
#include <QObject>

namespace appscoped {

template <typename T>
class Holder final : public QObject {
public:
    T value{};
};

// The application's one T, kept under `name` (a name of its own for each
// T). Needs a QCoreApplication; call from its thread.
template <typename T>
T& Get(const char* name) {
    QCoreApplication* app = QCoreApplication::instance();
    const QString key = QString::fromLatin1(name);
    for (QObject* child : app->children())
        if (child->objectName() == key) return static_cast<Holder<T>*>(child)->value;
    auto* holder = new Holder<T>;
    holder->setObjectName(key);
    holder->setParent(app);
    return holder->value;
}

}  // namespace appscoped
