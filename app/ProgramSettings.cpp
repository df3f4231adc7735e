#include "app/ProgramSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "resources/ShellResources.h"

namespace {

const QString kOrganisation = QStringLiteral("Tessaryn");

QString KindText(mode_t mode) {
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode)) return QStringLiteral("a character device");
    if (S_ISBLK(mode)) return QStringLiteral("a block device");
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// The private store of a read-only run, made the first time it is needed.
QString PrivateStorePath() {
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vantor-settings-XXXXXX"));
    return folder.isValid() ? folder.filePath(QStringLiteral("Vantor.conf")) : QString();
}

}  // namespace

QString ProgramSettingsPath() {
    // The place QSettings(organisation, application) uses on this platform.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + kOrganisation +
           QLatin1Char('/') + res::AppTitle() + QStringLiteral(".conf");
}

namespace {

// Why the settings file `path` may be neither read nor replaced; empty when
// it may (a regular file, or nothing yet).
QString NotARegularFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat own{};
    if (::lstat(native.constData(), &own) != 0) return {};  // not there yet: made on the first save
    if (S_ISREG(own.st_mode)) return {};
    if (S_ISLNK(own.st_mode)) {
        struct stat target{};
        if (::stat(native.constData(), &target) != 0) return {};  // a link to nothing: QSettings makes the target
        if (S_ISREG(target.st_mode)) return {};
        return QStringLiteral("the settings file %1 links to %2; settings are read-only in this run")
            .arg(path, KindText(target.st_mode));
    }
    return QStringLiteral("the settings file %1 is %2; settings are read-only in this run")
        .arg(path, KindText(own.st_mode));
}

}  // namespace

QString SettingsReadOnlyReason() {
    // QSettings reads the organisation's file and the system's ones too, as
    // fallbacks: none of them may hold start-up either.
    const QString org = QStringLiteral("/") + kOrganisation;
    const QString app = org + QLatin1Char('/') + res::AppTitle() + QStringLiteral(".conf");
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList files = {ProgramSettingsPath(), user + org + QStringLiteral(".conf")};
    QStringList systemFolders = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    systemFolders.append(QStringLiteral("/etc/xdg"));
    for (const QString& folder : systemFolders) files << folder + app << folder + org + QStringLiteral(".conf");
    for (const QString& file : files)
        if (QString why = NotARegularFile(file); !why.isEmpty()) return why;
    return {};
}

std::unique_ptr<QSettings> OpenProgramSettings() {
    if (SettingsReadOnlyReason().isEmpty()) return std::make_unique<QSettings>(kOrganisation, res::AppTitle());
    return std::make_unique<QSettings>(PrivateStorePath(), QSettings::IniFormat);
}

QString TakeSettingsNotice() {
    static QString told;  // the reason already given
    const QString reason = SettingsReadOnlyReason();
    if (reason == told) return {};
    told = reason;
    return reason;
}
