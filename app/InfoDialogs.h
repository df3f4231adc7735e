// The three information dialogs of the Help menu: About (template 100),
// System Requirement (161) and How to input signal (166).
//
// Each is a plain modal dialog built from its template, with a caption, a
// system menu and a fixed frame, and no behaviour of its own: OK (id 1),
// Enter or Escape close it. Show them through RunModal (platform/ModalRunner.h)
// so scripted runs and tests can answer them:
//
//   AboutDialog about(parent);
//   RunModal(about);
#pragma once

#include <QDialog>
#include <memory>

class Form;

class InfoDialog : public QDialog {
    Q_OBJECT
public:
    ~InfoDialog() override;
    Form& GetForm() { return *m_form; }

protected:
    InfoDialog(int templateId, QWidget* parent);

private:
    std::unique_ptr<Form> m_form;
};

// "Zendra Version Information": the application icon, the version line, the
// maker and its web address.
class AboutDialog : public InfoDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

// "System Requirement": what the sound card and the system need.
class RequirementDialog : public InfoDialog {
    Q_OBJECT
public:
    explicit RequirementDialog(QWidget* parent = nullptr);
};

// "How to input signal": where the signal goes in.
class HowToInputDialog : public InfoDialog {
    Q_OBJECT
public:
    explicit HowToInputDialog(QWidget* parent = nullptr);
};
