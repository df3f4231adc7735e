// The envelope of the analyzer's own files (reference traces, captures):
// a magic line naming the kind, the format's version (a big-endian 32-bit
// number), the payload's length (big-endian 64-bit), the payload and the
// SHA-256 of the payload. Reading checks all of it before the payload is
// looked at, so a file of another kind or version, or a cut or damaged one,
// is refused with a one-line reason and nothing of it is taken.
#pragma once

#include <QByteArray>
#include <QString>

namespace analyzer {

struct FileKind {
    const char* magic;    // e.g. "VANTOR-REFERENCES\n"
    quint32 version;      // the version this program writes and reads
    const char* name;     // in messages: "reference file"
    qint64 maxPayload;    // larger payloads are refused unread
};

// The whole file around `payload`.
QByteArray WrapPayload(const FileKind& kind, const QByteArray& payload);
// The payload of `bytes`, or false with the reason.
bool UnwrapPayload(const FileKind& kind, const QByteArray& bytes, QByteArray* payload, QString* error);
// The bytes of the regular file `path` (at most kind.maxPayload plus the
// envelope), or false with a reason naming the file.
bool ReadOwnFile(const FileKind& kind, const QString& path, QByteArray* bytes, QString* error);

}  // namespace analyzer
