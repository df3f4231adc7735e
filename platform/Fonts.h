// Font faces named by the templates and the renderers, mapped onto fonts this
// machine has. The faces of the original layout ("ＭＳ Ｐゴシック", "Arial")
// do not exist on Linux; we load metric-compatible stand-ins straight from
// their files (QFontDatabase::addApplicationFont) so the result does not
// depend on the machine's fontconfig aliases:
//   "ＭＳ Ｐゴシック" / "MS PGothic" -> IPAPGothic     (fonts-ipafont-gothic)
//   "ＭＳ ゴシック"   / "MS Gothic"  -> IPAGothic      (fonts-ipafont-gothic)
//   "Arial"                          -> Liberation Sans (fonts-liberation)
// Any other face is passed on unchanged. Needs a QGuiApplication; call from
// the GUI thread.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <optional>

// The family that draws `face`: the stand-in's family name as its file
// declares it, or `face` itself when there is no stand-in or its file is
// missing and no installed family of that name exists.
QString ResolveFamily(const QString& face);

// A font for `face`, sized as the renderers and templates ask for it:
//   pixelHeight > 0: cell height in pixels (ascent + descent),
//   pixelHeight < 0: character (em) height in pixels,
//   pixelHeight = 0: the default, an em height of 12 pixels;
//   width > 0: average character width in pixels (the font is stretched to
//   it), 0: the font's own width;
//   weight: 100..900 (400 normal, 700 bold), 0 = normal.
QFont MapFont(const QString& face, int pixelHeight, int width, int weight);

// Pixels of a point size on the 96-dpi logical screen the dialog layouts
// were made for (9 points -> 12 pixels), rounded.
int PointsToPixels(int points);

// The font of a template: `face` at `points` size, normal weight.
QFont TemplateFont(const QString& face, int points);

// The metrics of MapFont(face, pixelHeight, 0, weight), made again only when
// the height asked for changes: a renderer keeps one (per thread) for the
// face and weight of its labels and asks it for each text it measures.
class FontMetricsCache {
public:
    const QFontMetrics& Get(const QString& face, int pixelHeight, int weight) {
        if (pixelHeight != m_pixels || !m_metrics) {
            m_metrics.emplace(MapFont(face, pixelHeight, 0, weight));
            m_pixels = pixelHeight;
        }
        return *m_metrics;
    }

private:
    int m_pixels = -1;
    std::optional<QFontMetrics> m_metrics;
};
