// The analyzer window's picture: SVG and PDF hold the plots as vector lines
// and every text the views show; PNG is the views' pixels; a name of
// another kind, or a path that is not a regular file, writes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <cmath>

#include "AnalyzerWindowFixture.h"
#include "app/AnalyzerWindow.h"
#include "platform/RecordingSurface.h"
#include "support/SynthSignals.h"

using namespace analyzer;

namespace {

// Each test starts after the fixture's Run with kScope and kSpectrum, so LastScopePlot and
// LastSpectrumPlot are both filled before any export.
struct AnalyzerPictureTest : ToneWindowFixture {
    void SetUp() override {
        ToneWindowFixture::SetUp();
        Run(*w, 1.0, kScope | kSpectrum);
    }
    // The texts the views show, as our surface draws them.
    QStringList ShownTexts() const {
        // Both layers of both views are recorded onto one surface. The still layers are built from
        // the last plots through ScopeStillOf and SpectrumStillOf.
        RecordingSurface rec;
        DrawScopeStill(rec, ScopeStillOf(w->LastScopePlot()));
        DrawScopeMoving(rec, w->LastScopePlot());
        DrawSpectrumStill(rec, SpectrumStillOf(w->LastSpectrumPlot()));
        DrawSpectrumMoving(rec, w->LastSpectrumPlot());
        QStringList texts;
        // Blank texts are dropped and the others trimmed, to match the trimmed SVG text elements.
        for (const auto& t : rec.texts)
            if (!t.text.trimmed().isEmpty()) texts << t.text.trimmed();
        return texts;
    }
    // EXPECT rather than ASSERT, because ASSERT needs a void function. A failed export still
    // returns, yielding empty bytes that make the caller's checks fail.
    QByteArray Export(const QString& name) {
        const QString path = dir.filePath(name);
        QString error;
        EXPECT_TRUE(w->ExportPicture(path, &error)) << error.toStdString();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

}  // namespace

TEST_F(AnalyzerPictureTest, SvgHoldsTheTracesAsVectorLinesAndEveryTextShown) {
    const QStringList shown = ShownTexts();
    // These two texts must be present first, so that an empty list cannot pass the loop at the end
    // without checking anything.
    ASSERT_TRUE(shown.contains(QStringLiteral("Hz"))) << shown.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(shown.contains(QStringLiteral("1.00 ms/div"))) << shown.join(QLatin1Char('|')).toStdString();
    QXmlStreamReader xml(Export(QStringLiteral("a.svg")));
    QStringList texts;
    int lines = 0, points = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // A polyline carries its coordinates in "points" and a path in "d". Joining both
        // attributes, one of them empty, and counting commas counts coordinate pairs whichever
        // element is written.
        if (xml.name() == QLatin1String("polyline") || xml.name() == QLatin1String("path")) {
            ++lines;
            const QString pts = xml.attributes().value(QLatin1String("points")).toString() +
                                xml.attributes().value(QLatin1String("d")).toString();
            points += int(pts.count(QLatin1Char(',')));
        } else if (xml.name() == QLatin1String("text")) {
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        }
    }
    // An empty or cut-off file ends the loop with an XML error, which is caught here.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Two sines of ten periods across the scope and a spectrum line: far
    // more line points than the grids alone.
    EXPECT_GT(lines, 200);
    EXPECT_GT(points, 2000);
    // QStringList::contains compares whole strings, so each shown text must be one whole SVG text
    // element.
    for (const QString& t : shown) EXPECT_TRUE(texts.contains(t)) << "missing text: " << t.toStdString();
}

TEST_F(AnalyzerPictureTest, PdfHoldsVectorPathsAndTheTextsShown) {
    const QByteArray pdf = Export(QStringLiteral("a.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    // The page's content streams, inflated: move-to and line-to operators,
    // no page-sized image in their place.
    int moves = 0, linesTo = 0;
    const QRegularExpression stream(QStringLiteral("stream\r?\n"));
    // For each /FlateDecode, the stream data starts after the newline that follows the next
    // "stream" and ends before "endstream".
    for (qsizetype at = pdf.indexOf("/FlateDecode"); at >= 0; at = pdf.indexOf("/FlateDecode", at + 1)) {
        const qsizetype begin = pdf.indexOf("stream", at);
        const qsizetype start = pdf.indexOf('\n', begin) + 1;
        const qsizetype end = pdf.indexOf("endstream", start);
        if (begin < 0 || end < 0) break;
        QByteArray z = pdf.mid(start, end - start);
        // qUncompress wants the expected size as four big-endian bytes ahead of the zlib data.
        // Each prepend goes in front of the last, so the lowest byte, prepended first, ends up
        // fourth: 1<<24 becomes 01 00 00 00, that is 16 MiB of room.
        const quint32 room = 1u << 24;
        z.prepend(char(room & 0xff)).prepend(char((room >> 8) & 0xff)).prepend(char((room >> 16) & 0xff)).prepend(char(room >> 24));
        // Latin-1 keeps one character per byte. Streams that are not page content, or that fail to
        // inflate to an empty array, simply add no matches.
        const QString content = QString::fromLatin1(qUncompress(z));
        // An operand, a space, then m or l followed by whitespace: the move-to and line-to
        // operators.
        moves += int(content.count(QRegularExpression(QStringLiteral(" m\\s"))));
        linesTo += int(content.count(QRegularExpression(QStringLiteral(" l\\s"))));
    }
    EXPECT_GT(moves, 200);
    EXPECT_GT(linesTo, 200);
    // The texts, as pdftotext reads them (spaces aside: it lays out words).
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The vector checks above have already run when this skip happens.
    if (tool.isEmpty()) GTEST_SKIP() << "pdftotext is not installed: the texts were not checked";
    QProcess p;
    p.start(tool, {dir.filePath(QStringLiteral("a.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
    // Whitespace is removed from both sides, so "1.00 ms/div" is sought as "1.00ms/div".
    for (QString t : ShownTexts()) EXPECT_TRUE(text.contains(t.remove(QRegularExpression(QStringLiteral("\\s"))))) << t.toStdString();
}

TEST_F(AnalyzerPictureTest, PngIsTheViewsPixelsAndOtherNamesOrPathsWriteNothing) {
    QImage png;
    ASSERT_TRUE(png.loadFromData(Export(QStringLiteral("a.png")), "PNG"));
    const ScopePlot& s = w->LastScopePlot();
    const SpectrumPlot& f = w->LastSpectrumPlot();
    // The PNG stacks the scope above the spectrum: as wide as the wider view and as high as both
    // together, so for example 800 x 300 over 800 x 400 gives 800 x 700.
    EXPECT_EQ(png.size(), QSize(std::max(s.width, f.width), s.height + f.height));
    // Both images are converted to RGB32 so that pixel() compares like with like.
    const QImage view = w->ScopeView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage part = png.copy(0, 0, s.width, s.height).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(part.size(), view.size());
    // Inside the frame the view draws where it has the keyboard focus.
    int differ = 0, firstX = -1, firstY = -1;
    // The loops start and end two pixels in, leaving that frame out of the comparison.
    for (int y = 2; y < view.height() - 2; ++y)
        for (int x = 2; x < view.width() - 2; ++x)
            if (part.pixel(x, y) != view.pixel(x, y) && differ++ == 0) firstX = x, firstY = y;
    EXPECT_EQ(differ, 0) << "the scope as shown; first at " << firstX << "," << firstY;

    QString error;
    // An unsupported suffix fails and leaves no file behind.
    EXPECT_FALSE(w->ExportPicture(dir.filePath(QStringLiteral("a.bmp")), &error));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.bmp"))));
    const QString folder = dir.filePath(QStringLiteral("f.png"));
    // A directory with a .png name: the export fails, and the directory must still be a directory
    // afterwards.
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(w->ExportPicture(folder, &error));
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "left alone";
}
