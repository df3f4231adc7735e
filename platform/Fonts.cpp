#include "platform/Fonts.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "platform/AppScoped.h"

namespace {

struct StandIn {
    QStringList faces;   // names the layouts use
    QString family;      // the family expected from the files
    QStringList files;   // candidate files, first found wins (one per style)
};

const StandIn kStandIns[] = {
    {{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")},
     QStringLiteral("IPAPGothic"),
     {QStringLiteral("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/ipafont-gothic/ipagp.ttf")}},
    {{QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic")},
     QStringLiteral("IPAGothic"),
     {QStringLiteral("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/ipafont-gothic/ipag.ttf")}},
    {{QStringLiteral("Arial")},
     QStringLiteral("Liberation Sans"),
     {QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf")}},
};

// face -> family, filled once per application: the stand-ins are loaded
// into the application's font database, so the table lives with it.
struct FaceTableOfApp {
    QHash<QString, QString> table;
    bool filled = false;
};

const QHash<QString, QString>& FaceTable() {
    FaceTableOfApp& faces = appscoped::Get<FaceTableOfApp>("vantor-face-table");
    QHash<QString, QString>& table = faces.table;
    if (!faces.filled) {
        faces.filled = true;
        const QStringList installed = QFontDatabase::families();
        for (const StandIn& s : kStandIns) {
            QString family;
            for (const QString& file : s.files) {
                if (!QFileInfo::exists(file)) continue;
                // Every existing file is loaded, one per style, but only the first reported family
                // is used. A file that fails to load reports no names.
                const int id = QFontDatabase::addApplicationFont(file);
                const QStringList names = QFontDatabase::applicationFontFamilies(id);
                if (family.isEmpty() && !names.isEmpty()) family = names.first();
            }
            // Files elsewhere but the family installed: use it by name.
            if (family.isEmpty() && installed.contains(s.family, Qt::CaseInsensitive))
                family = s.family;
            if (family.isEmpty()) continue;
            for (const QString& face : s.faces) table.insert(face, family);
        }
    }
    return table;
}

constexpr int kDefaultEmPixels = 12;
constexpr qreal kProbePixels = 100.0;  // size at which metric ratios are measured

}  // namespace

QString ResolveFamily(const QString& face) {
    return FaceTable().value(face, face);
}

QFont MapFont(const QString& face, int pixelHeight, int width, int weight) {
    QFont font(ResolveFamily(face));
    // A weight of zero or below means 400; other weights are clamped to 1 to 1000.
    font.setWeight(static_cast<QFont::Weight>(weight <= 0 ? 400 : std::clamp(weight, 1, 1000)));
    font.setStyleHint(QFont::AnyStyle, QFont::PreferAntialias);

    int em = kDefaultEmPixels;
    // A negative pixelHeight is the em height itself, a positive one is the cell height, and zero
    // keeps 12 px.
    if (pixelHeight < 0) {
        em = -pixelHeight;
    } else if (pixelHeight > 0) {
        // Cell height: scale the em so ascent + descent comes to pixelHeight.
        QFont probe(font);
        probe.setPixelSize(int(kProbePixels));
        const QFontMetricsF m(probe);
        const qreal cell = m.ascent() + m.descent();
        // If ascent plus descent measure 115 at 100 px, a pixelHeight of 23 gives an em of 23 ×
        // 100 / 115 = 20.
        em = cell > 0 ? std::max(1, int(std::lround(pixelHeight * kProbePixels / cell))) : pixelHeight;
    }
    font.setPixelSize(em);

    if (width > 0) {
        const qreal average = QFontMetricsF(font).averageCharWidth();
        if (average > 0)
            font.setStretch(std::clamp(int(std::lround(100.0 * width / average)), 1, 4000));
    }
    return font;
}

int PointsToPixels(int points) {
    // 96 pixels per inch over 72 points per inch, so 9 points gives 12 pixels.
    return int(std::lround(points * 96.0 / 72.0));
}

QFont TemplateFont(const QString& face, int points) {
    // The pixel size is negated so MapFont treats it as the em height, not the cell height.
    return MapFont(face, -PointsToPixels(points), 0, 400);
}
