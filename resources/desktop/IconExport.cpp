// Writes the application icon for the desktop's icon theme, from the same
// drawing the program shows: DIR/scalable/NAME.svg and DIR/<n>x<n>/NAME.png
// for each size.
//
//   vantor-icons DIR NAME
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cstdio>

#include "resources/Artwork.h"

namespace {

// Each size n is written as its own file in an "nxn/apps" folder.
constexpr int kPngSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The SVG's size and view box are 32 units, the grid DrawAppIcon draws on, so the drawing is not
// scaled.
constexpr int kSvgSize = 32;

// Returns false so a caller can write "return Fail(...)" after reporting the message on stderr.
bool Fail(const QString& what) {
    std::fprintf(stderr, "vantor-icons: %s\n", qPrintable(what));
    return false;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    // mkpath also creates missing parent folders, and it succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).path())) return Fail(QStringLiteral("cannot make the folder of %1").arg(path));
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier icon in place. A short write also counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

bool WriteSvg(const QString& path, const QString& title) {
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(kSvgSize, kSvgSize));
    svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
    svg.setTitle(title);
    svg.setDescription(QStringLiteral("A trace on an oscilloscope screen"));
    QPainter p;
    if (!p.begin(&svg)) return Fail(QStringLiteral("cannot draw the SVG icon"));
    res::DrawAppIcon(p, kSvgSize);
    p.end();
    return WriteFile(path, buffer.data());
}

bool WritePng(const QString& path, int size) {
    // The transparent premultiplied ARGB image leaves the area outside the rounded screen
    // see-through in the PNG.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    res::DrawAppIcon(p, size);
    p.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return Fail(QStringLiteral("cannot encode %1").arg(path));
    return WriteFile(path, buffer.data());
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // arguments() includes the program name, so 3 means exactly DIR and NAME. A wrong count exits
    // with 2; any failed write exits with 1.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vantor-icons DIR NAME\n");
        return 2;
    }
    const QDir dir(args[1]);
    const QString name = args[2];
    bool ok = WriteSvg(dir.filePath(QStringLiteral("scalable/apps/%1.svg").arg(name)), QStringLiteral("Vantor"));
    for (int size : kPngSizes)
        ok = WritePng(dir.filePath(QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(name)), size) && ok;
    return ok ? 0 : 1;
}
