// Reference traces: the four slots, the file (every bit back, a damaged
// or foreign one refused with the references kept) and the drawing of a
// reference spectrum at its own bins' frequencies.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "analyzer/ReferenceTraces.h"
#include "platform/RecordingSurface.h"
#include "SpectrumPlots.h"

using namespace analyzer;

namespace {

// A spectrum of -120 dBFS everywhere but one bin at `level` dBFS.
Reference OneTone(double rate, int size, double hz, double levelDb, const char* name) {
    Reference r;
    r.name = QString::fromUtf8(name);
    r.rate = rate;
    r.size = size;
    r.unit = QStringLiteral("dBFS");
    r.power.assign(size_t(size / 2 + 1), 1e-12);
    r.power[size_t(std::lround(hz / (rate / size)))] = std::pow(10.0, levelDb / 10);
    return r;
}

Reference Trace(int channel) {
    Reference r;
    r.name = QStringLiteral("L trace");
    r.kind = Reference::Kind::Trace;
    r.channel = channel;
    r.rate = 48000;
    r.triggerOffsetFrames = 12.375;
    r.unitScale = 2.5;
    r.unit = QStringLiteral("V");
    for (int i = 0; i < 300; ++i) r.samples.push_back(float(std::sin(i * 0.1) * 0.7 + 1e-7 * i));
    return r;
}

// Four references with values no decimal text would give back exactly.
ReferenceTraces Four() {
    ReferenceTraces refs;
    Reference a = OneTone(44100, 8192, 1000, -20, "L spectrum");
    a.power[7] = std::nextafter(0.1, 1.0);
    a.power[8] = std::numeric_limits<double>::denorm_min();
    a.dbOffset = 13.010299956639812;
    EXPECT_EQ(refs.Store(a), 0);
    EXPECT_EQ(refs.Store(Trace(1)), 1);
    Reference c = OneTone(96000, 4096, 5000, -40, "R spectrum, \u00fcber 96 kHz");
    c.channel = 1;
    c.window = 3;
    c.shown = false;
    EXPECT_EQ(refs.Store(c), 2);
    EXPECT_EQ(refs.Store(Trace(0)), 3);
    return refs;
}

}  // namespace

TEST(ReferenceTraces, FourSlotsTakenInTurnAndFreedByDeleting) {
    ReferenceTraces refs = Four();
    EXPECT_EQ(refs.Count(), 4);
    EXPECT_FALSE(refs.Store(Trace(0))) << "all four taken";
    refs.Remove(1);
    EXPECT_FALSE(refs.At(1));
    EXPECT_EQ(refs.Store(Trace(0)), 1) << "the freed slot";
    EXPECT_FALSE(refs.Store(Reference{})) << "nothing to store";
    refs.Clear();
    EXPECT_EQ(refs.Count(), 0);
}

TEST(ReferenceTraces, SurviveSaveAndLoadToTheLastBit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("refs.vref"));
    ReferenceTraces refs = Four();
    refs.Remove(1);  // an empty slot stays empty
    QString error;
    ASSERT_TRUE(refs.Save(path, &error)) << error.toStdString();
    ReferenceTraces loaded;
    ASSERT_TRUE(loaded.Load(path, &error)) << error.toStdString();
    for (int i = 0; i < ReferenceTraces::kCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(bool(loaded.At(i)), bool(refs.At(i)));
        if (!refs.At(i)) continue;
        EXPECT_TRUE(*loaded.At(i) == *refs.At(i));
        // operator== on doubles could hide a -0/+0 or NaN pattern: the bytes too.
        const auto& a = refs.At(i)->power;
        const auto& b = loaded.At(i)->power;
        ASSERT_EQ(a.size(), b.size());
        if (!a.empty()) EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
    }
    EXPECT_EQ(loaded.Serialize(), refs.Serialize());
}

TEST(ReferenceTraces, ADamagedForeignOrUnshowableFileIsRefusedAndTheReferencesKept) {
    const QByteArray good = Four().Serialize();
    auto flipped = [&](qsizetype at) {
        QByteArray b = good;
        b[at] = char(b[at] ^ 0x10);
        return b;
    };
    QByteArray otherVersion = good;
    otherVersion[18 + 3] = 2;  // the version's low byte, after the magic line
    Reference bad = OneTone(44100, 8192, 1000, -20, "bad");
    bad.power.pop_back();  // one bin short of its size
    ReferenceTraces unshowable;
    unshowable.Store(bad);
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"a byte of a value changed", flipped(good.size() / 2), "checksum"},
        {"a byte of the checksum changed", flipped(good.size() - 1), "checksum"},
        {"cut short", good.left(good.size() - 100), "cut short"},
        {"bytes added", good + "x", "added"},
        {"no header", good.mid(5), "not a reference file"},
        {"empty", QByteArray(), "not a reference file"},
        {"another version", otherVersion, "version 2"},
        {"a reference that cannot be shown", unshowable.Serialize(), "cannot be shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReferenceTraces refs;
        refs.Store(Trace(0));
        QString error;
        EXPECT_FALSE(refs.Deserialize(c.bytes, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        EXPECT_EQ(refs.Count(), 1) << "kept";
        EXPECT_TRUE(*refs.At(0) == Trace(0));
    }
    // A path that is no regular file is neither read nor written.
    QTemporaryDir dir;
    ReferenceTraces refs = Four();
    QString error;
    EXPECT_FALSE(refs.Load(dir.path(), &error));
    EXPECT_FALSE(refs.Save(dir.path(), &error));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(ReferenceTraces, ASpectrumOfAnotherRateAndSizeIsDrawnAtItsOwnFrequencies) {
    SpectrumPlot p = LiveSizePlot(/*logFrequency=*/false);
    p.ch[0].shown = p.ch[1].shown = false;
    ReferenceTraces refs;
    // 5 kHz at 96 kHz in 4096 bins: bin 213; read at the live 44.1 kHz /
    // 8192 bins it would sit at 1147 Hz.
    Reference r = OneTone(96000, 4096, 5000, -20, "96k");
    refs.Store(r);
    refs.FillSpectrum(p);
    ASSERT_TRUE(p.references[0].on);
    EXPECT_EQ(p.references[0].name, QStringLiteral("R1 96k"));
    RecordingSurface dc;
    DrawSpectrumPlot(dc, p);
    const auto lines = dc.LinesWithPen(Pen{PenStyle::Solid, 0, ReferenceColor(0)});
    ASSERT_GT(lines.size(), 50u);
    const RecordingSurface::Line* top = &lines[0];
    for (const auto& l : lines)
        if (std::min(l.y1, l.y2) < std::min(top->y1, top->y2)) top = &l;
    const int x = top->y1 < top->y2 ? top->x1 : top->x2;
    const double binHz = 96000.0 / 4096;
    EXPECT_NEAR(x, SpectrumHzToX(p, std::round(5000 / binHz) * binHz), 1.5);
    EXPECT_NEAR(std::min(top->y1, top->y2), SpectrumValueToY(p, -20.0), 1.0);
    EXPECT_TRUE(dc.FindText(QStringLiteral("R1 96k")));

    // Hidden: not drawn, not named.
    refs.SetShown(0, false);
    refs.FillSpectrum(p);
    RecordingSurface hidden;
    DrawSpectrumPlot(hidden, p);
    EXPECT_TRUE(hidden.LinesWithPen(Pen{PenStyle::Solid, 0, ReferenceColor(0)}).empty());
    EXPECT_FALSE(hidden.FindText(QStringLiteral("R1 96k")));
}

// The readouts drawn over the lines (a reference's name, a marker's values)
// stand on a box of the background: a marker readout's box covers its text.
TEST(ReferenceTraces, MarkerReadoutsStandOnABoxOfTheBackground) {
    SpectrumPlot p = LiveSizePlot();
    p.ch[1].shown = false;
    const std::vector<double> power = OneTone(44100, 8192, 1000, -20, "").power;
    p.ch[0].power = power;
    p.markers[0] = {true, 0, 1000, -20, QStringLiteral("M1 1.000 kHz  -20.00 dBFS  B5 +21 cents"), false};
    RecordingSurface dc;
    DrawSpectrumPlot(dc, p);
    const auto* text = dc.FindText(p.markers[0].text);
    ASSERT_TRUE(text);
    const int w = PlotTextWidth(p.markers[0].text, p.scale), h = PlotTextHeight(p.scale);
    bool boxed = false;  // a box of its own, not the plot's background
    for (const auto& f : dc.fills)
        boxed = boxed || (f.color == kBackground && f.right - f.left < p.width / 2 && f.left <= text->x && f.right >= text->x + w && f.top <= text->y &&
                          f.bottom >= text->y + h);
    EXPECT_TRUE(boxed);
}
