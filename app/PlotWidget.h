// A plot drawn through a PaneSurface at the device's pixel ratio, in two
// layers: the still one (background, grid, scale texts) is kept in an image
// and drawn again only when it changed; each paint puts that image on the
// device and draws the moving layer (traces, marks, cursors) over it.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <functional>

#include "platform/QPainterSurface.h"

namespace analyzer {

class PlotWidget : public QWidget {
    Q_OBJECT
public:
    // Makes the plot ready for a drawing of width x height device pixels at
    // `dpr`; answers whether its still layer changed since the last call.
    using Prepare = std::function<bool(int width, int height, double dpr)>;
    using Layer = std::function<void(PaneSurface& dc)>;
    enum class MouseEvent { Press, Move, Release, Leave };
    using Mouse = std::function<void(MouseEvent what, QPointF pos)>;  // pos in device pixels
    using Key = std::function<bool(int key)>;                 // true when the key was used
    PlotWidget(Prepare prepare, Layer still, Layer moving, Mouse mouse, QWidget* parent = nullptr);
    void SetKeyHandler(Key key) { m_key = std::move(key); }
    // Draws again at the next paint.
    void Invalidate();
    QSize sizeHint() const override { return {720, 260}; }
    // The device pixel ratio of the last drawing.
    double LastRatio() const { return m_ratio; }
    // The plot at this widget's size and `dpr` as a paint draws it, in an
    // image of its own.
    QImage Render(double dpr);
    // How many times the still layer was drawn.
    int StillDrawn() const { return m_stillDrawn; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    // Makes the plot ready after a change (the still image drawn again when
    // it changed), then paints both layers.
    void MakeReady(double dpr);
    void Paint(QPainter& painter, double dpr);

    Prepare m_prepare;
    Layer m_still, m_moving;
    Mouse m_mouse;
    Key m_key;
    QImage m_stillImage;
    int m_stillDrawn = 0;
    bool m_valid = false;
    double m_ratio = 1;
    SurfaceCache m_surfaceCache;  // pens and fonts from one drawing to the next
};

}  // namespace analyzer
