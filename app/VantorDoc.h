// The single document. It holds no data: saving writes an empty file and
// opening reads nothing, so only the path and the title change.
#pragma once

#include <QObject>
#include <QString>

class ShellUi;
class QWidget;

class CVantorDoc : public QObject {
    Q_OBJECT
public:
    explicit CVantorDoc(QObject* parent = nullptr);

    // A new, empty document: no path, the template's document name as title.
    bool OnNewDocument();
    // Checks that `path` can be opened for reading, then reads nothing. On
    // failure the document is unchanged and `error` says why, in one line.
    bool OnOpenDocument(const QString& path, QString* error);
    // Writes an empty file at `path` (replacing it whole, never half-written).
    bool OnSaveDocument(const QString& path, QString* error);

    // The Save command: asks for a name when the document has none, or when
    // its path came from Open (saving would otherwise empty the file the user
    // opened), then writes. False when cancelled or failed (failure shown).
    bool DoFileSave(ShellUi& ui, QWidget* parent);

    // Sets the path and the title (the file's name) and announces the path
    // for the recent-file list.
    void SetPathName(const QString& path, bool fromOpen);
    QString GetPathName() const { return m_path; }
    QString GetTitle() const { return m_title; }
    bool IsModified() const { return false; }  // nothing to modify

signals:
    void titleChanged(const QString& title);
    void pathNameSet(const QString& path);  // for the recent-file list

private:
    void SetTitle(const QString& title);

    QString m_path;
    QString m_title;
    bool m_pathFromOpen = false;
};
