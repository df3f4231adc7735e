#include "app/InfoDialogs.h"

#include <QLabel>

#include "platform/Form.h"
#include "resources/Artwork.h"
#include "resources/Templates.h"

InfoDialog::InfoDialog(int templateId, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<Form>(this, Template(templateId))) {}

InfoDialog::~InfoDialog() = default;

AboutDialog::AboutDialog(QWidget* parent) : InfoDialog(tpl::About, parent) {
    // The picture shows the application icon itself, whether or not the
    // application has set it as its window icon yet.
    const Form& form = GetForm();
    for (int i = 0; i < form.Count(); ++i) {
        if (form.TemplateAt(i).kind != ControlKind::Picture) continue;
        if (auto* picture = qobject_cast<QLabel*>(form.At(i)))
            picture->setPixmap(res::AppIcon().pixmap(picture->size()));
    }
}

RequirementDialog::RequirementDialog(QWidget* parent) : InfoDialog(tpl::Requirement, parent) {}

HowToInputDialog::HowToInputDialog(QWidget* parent) : InfoDialog(tpl::HowToInput, parent) {}
