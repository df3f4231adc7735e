/*
 * Wraps a payload in the envelope described in analyzer/FileEnvelope.h and checks it on reading.
 * WrapPayload writes the magic, a big-endian version and length, the payload and its SHA-256.
 * UnwrapPayload checks the magic, the version, the exact total size and then the checksum before
 * it hands the payload out. ReadOwnFile reads a whole regular file under a size limit and leaves
 * those checks to UnwrapPayload.
 */
#include "analyzer/FileEnvelope.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <cstring>

namespace analyzer {

namespace {

// A 4-byte quint32 version plus an 8-byte qint64 length.
constexpr qsizetype kHead = 12;  // version and length
constexpr qsizetype kSum = 32;   // SHA-256

}  // namespace

QByteArray WrapPayload(const FileKind& kind, const QByteArray& payload) {
    QByteArray file(kind.magic);
    QDataStream head(&file, QIODevice::WriteOnly | QIODevice::Append);
    head << kind.version << qint64(payload.size());
    file += payload;
    file += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    return file;
}

bool UnwrapPayload(const FileKind& kind, const QByteArray& bytes, QByteArray* payload, QString* error) {
    auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString name = QString::fromLatin1(kind.name);
    const qsizetype magic = qsizetype(std::strlen(kind.magic));
    if (!bytes.startsWith(kind.magic)) return refuse(QStringLiteral("not a %1").arg(name));
    // A file shorter than the header gives a short slice, which the stream reports as not Ok, so
    // it reads as cut short.
    QDataStream head(bytes.mid(magic, kHead));
    quint32 version = 0;
    qint64 length = 0;
    head >> version >> length;
    if (head.status() != QDataStream::Ok) return refuse(QStringLiteral("the %1 is cut short").arg(name));
    if (version != kind.version)
        return refuse(QStringLiteral("the %1 is of format version %2; this program reads version %3")
                          .arg(name)
                          .arg(version)
                          .arg(kind.version));
    const qsizetype start = magic + kHead;
    // With the 15-byte capture magic the payload starts at byte 27, so the file must be exactly 27
    // + length + 32 bytes long. length is bounded by maxPayload before that sum is formed.
    if (length < 0 || length > kind.maxPayload || bytes.size() != start + length + kSum)
        return refuse(QStringLiteral("the %1 is cut short or has bytes added").arg(name));
    QByteArray body = bytes.mid(start, qsizetype(length));
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(kSum))
        return refuse(QStringLiteral("the %1 is damaged (its checksum does not match)").arg(name));
    *payload = std::move(body);
    return true;
}

bool ReadOwnFile(const FileKind& kind, const QString& path, QByteArray* bytes, QString* error) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        if (error) *error = QStringLiteral("cannot read %1: it is not a regular file").arg(path);
        return false;
    }
    QFile file(path);
    // The limit allows maxPayload plus 1024 bytes for the envelope; UnwrapPayload checks the exact
    // size later.
    if (info.size() > kind.maxPayload + 1024 || !file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

}  // namespace analyzer
