// File names as the system has them: bytes, not always UTF-8.
//
// Qt turns bytes that are not UTF-8 into U+FFFD, so a name such as
// "o\xff\xfe.wav" from the command line would come back as another name.
// These keep every byte: valid UTF-8 is decoded as usual, and each byte of
// an invalid sequence becomes the lone code point U+DC80..U+DCFF (no UTF-8
// text decodes to those), which encodes back to the same byte.
//
//   const QString path = DecodeFileName(argv[1]);
//   ::open(EncodeFileName(path).constData(), O_RDONLY);
#pragma once

#include <QByteArray>
#include <QString>

QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);

// `text` (a name, an argument the user gave) fit to stand in a one-line
// message: control characters are written as \n, \t, \r or \xHH, and the
// bytes kept by DecodeFileName as \xHH.
QString PrintableText(const QString& text);
