// The three information dialogs of the Help menu: About (template 100),
// System Requirement (161) and How to input signal (166).
//
// Each is a plain modal dialog built from its template, with a caption, a
// system menu and a fixed frame, and no behaviour of its own: OK (id 1),
// Enter or Escape close it. Show them through RunModal (platform/ModalRunner.h)
// so scripted runs and tests can answer them:
//
//   CAboutDlg about(parent);
//   RunModal(about);
#pragma once

#include <QDialog>
#include <memory>

class Form;

class CInfoDialog : public QDialog {
    Q_OBJECT
public:
    ~CInfoDialog() override;
    Form& GetForm() { return *m_form; }

protected:
    CInfoDialog(int templateId, QWidget* parent);

private:
    std::unique_ptr<Form> m_form;
};

// "Zendra Version Information": the application icon, the version line, the
// maker and its web address.
class CAboutDlg : public CInfoDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// "System Requirement": what the sound card and the system need.
class CRequirementDlg : public CInfoDialog {
    Q_OBJECT
public:
    explicit CRequirementDlg(QWidget* parent = nullptr);
};

// "How to input signal": where the signal goes in.
class CHowToInputDlg : public CInfoDialog {
    Q_OBJECT
public:
    explicit CHowToInputDlg(QWidget* parent = nullptr);
};
