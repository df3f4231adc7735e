#include "app/VantorDoc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/ShellUi.h"
#include "resources/ShellResources.h"

CVantorDoc::CVantorDoc(QObject* parent) : QObject(parent) {
    m_title = res::TemplateField(res::DocField::DocName);
}

bool CVantorDoc::OnNewDocument() {
    m_path.clear();
    m_pathFromOpen = false;
    SetTitle(res::TemplateField(res::DocField::DocName));
    return true;
}

bool CVantorDoc::OnOpenDocument(const QString& path, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    QString reason;
    if (path.isEmpty()) {
        reason = QStringLiteral("no file name given");
    } else if (QFileInfo(path).isDir()) {
        reason = QStringLiteral("it is a folder, not a file");
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) return true;  // the contents are not needed
        reason = file.errorString();
    }
    if (error) *error = QStringLiteral("Cannot open \"%1\": %2.").arg(shown, reason);
    return false;
}

bool CVantorDoc::OnSaveDocument(const QString& path, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.commit()) return true;
    if (error)
        *error = QStringLiteral("Cannot save \"%1\": %2.").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

bool CVantorDoc::DoFileSave(ShellUi& ui, QWidget* parent) {
    QString path = m_path;
    if (path.isEmpty() || m_pathFromOpen) {
        path = ui.AskSaveFileName(parent, m_path.isEmpty() ? m_title : m_path);
        if (path.isEmpty()) return false;
    }
    QString error;
    if (!OnSaveDocument(path, &error)) {
        ui.ShowError(parent, error);
        return false;
    }
    SetPathName(path, false);
    return true;
}

void CVantorDoc::SetPathName(const QString& path, bool fromOpen) {
    const QFileInfo info(path);
    m_path = info.absoluteFilePath();
    m_pathFromOpen = fromOpen;
    SetTitle(info.fileName());
    emit pathNameSet(m_path);
}

void CVantorDoc::SetTitle(const QString& title) {
    m_title = title;
    emit titleChanged(m_title);
}
