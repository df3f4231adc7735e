/*
 * Checks and writes the document's files without holding any data: opening only proves the path
 * can be opened for reading, and saving commits an empty file through OutputFile. Both report a
 * failure as one line naming the native path. DoFileSave asks the ShellUi for a name when needed,
 * writes, then records the path through SetPathName, which emits pathNameSet after the title's
 * titleChanged.
 */
#include "app/VantorDoc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/ShellUi.h"
#include "platform/OutputFile.h"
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
    // The checks run in order (empty name, folder, then a real open), so a folder gets its own
    // reason rather than the system's.
    if (path.isEmpty()) {
        reason = QStringLiteral("no file name given");
    } else if (QFileInfo(path).isDir()) {
        reason = QStringLiteral("it is a folder, not a file");
    } else {
        // The contents are not needed: opening proves the file is readable.
        // Non-blocking, so a FIFO without a writer cannot hold start-up.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // errno is read at once, while it still holds the failed open's cause.
        reason = qt_error_string(errno);
    }
    if (error) *error = QStringLiteral("Cannot open \"%1\": %2.").arg(shown, reason);
    return false;
}

bool CVantorDoc::OnSaveDocument(const QString& path, QString* error) {
    // The document writes nothing: an empty file, put in place complete and
    // never over a device or FIFO (OutputFile).
    OutputFile file(path);
    QString why;
    if (file.Open(&why) && file.Commit(&why)) return true;
    // When OutputFile's reason repeats "cannot write <path>: ", that part is cut so the path
    // appears only once in the message.
    const QString prefix = QStringLiteral("cannot write %1: ").arg(path);
    if (why.startsWith(prefix)) why = why.mid(prefix.size());
    if (error) *error = QStringLiteral("Cannot save \"%1\": %2.").arg(QDir::toNativeSeparators(path), why);
    return false;
}

bool CVantorDoc::DoFileSave(ShellUi& ui, QWidget* parent) {
    QString path = m_path;
    if (path.isEmpty() || m_pathFromOpen) {
        // The dialog starts from the title for an unsaved document, otherwise from the current
        // path.
        path = ui.AskSaveFileName(parent, m_path.isEmpty() ? m_title : m_path);
        if (path.isEmpty()) return false;
    }
    QString error;
    if (!OnSaveDocument(path, &error)) {
        ui.ShowError(parent, error);
        return false;
    }
    // fromOpen false: later Saves go straight to this path without asking.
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
