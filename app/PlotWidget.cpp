#include "app/PlotWidget.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "analyzer/AnalyzerPlots.h"

namespace analyzer {

PlotWidget::PlotWidget(Prepare prepare, Layer still, Layer moving, Mouse mouse, QWidget* parent)
    : QWidget(parent),
      m_prepare(std::move(prepare)),
      m_still(std::move(still)),
      m_moving(std::move(moving)),
      m_mouse(std::move(mouse)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(240, 120);
    setFocusPolicy(Qt::ClickFocus);
}

void PlotWidget::Invalidate() {
    m_valid = false;
    update();
}

void PlotWidget::MakeReady(double dpr) {
    const int w = std::max(1, int(std::lround(width() * dpr)));
    const int h = std::max(1, int(std::lround(height() * dpr)));
    const QSize size(w, h);
    if (m_valid && m_stillImage.size() == size && m_ratio == dpr) return;
    const bool stillChanged = m_prepare(w, h, dpr);
    // The still image is kept from drawing to drawing while its size stays
    // (a new one each time costs fresh memory pages) and covers all of it.
    if (stillChanged || m_stillImage.size() != size) {
        if (m_stillImage.size() != size) m_stillImage = QImage(size, QImage::Format_RGB32);
        m_stillImage.setDevicePixelRatio(1);  // drawn in device pixels
        QPainter painter(&m_stillImage);
        QPainterSurface dc(painter, m_surfaceCache);
        m_still(dc);
        ++m_stillDrawn;
    }
    m_stillImage.setDevicePixelRatio(dpr);
    m_ratio = dpr;
    m_valid = true;
}

void PlotWidget::Paint(QPainter& painter, double dpr) {
    painter.drawImage(QPointF(0, 0), m_stillImage);
    // The moving layer goes straight onto the device, in device pixels: no
    // copy of the whole plot per frame.
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr), true);
    {
        QPainterSurface dc(painter, m_surfaceCache);
        m_moving(dc);
    }
    painter.restore();
}

QImage PlotWidget::Render(double dpr) {
    MakeReady(dpr);
    QImage image(m_stillImage.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    QPainter painter(&image);
    Paint(painter, dpr);
    return image;
}

void PlotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The ratio of the device actually painted on: a screen's, or that of
    // an image a screenshot renders the widget into (then only the
    // painter's device transform knows it).
    const QTransform t = painter.deviceTransform();
    const double scale = std::hypot(t.m11(), t.m12());
    const double dpr = std::clamp(std::max(devicePixelRatioF(), scale), 1.0, 8.0);
    MakeReady(dpr);
    Paint(painter, dpr);
    // Keyboard focus: a frame round the plot (the arrows move what it
    // shows; Space picks what they move).
    if (hasFocus()) {
        painter.setPen(QPen(QColor(kCursor.r, kCursor.g, kCursor.b), 1, Qt::DotLine));
        painter.drawRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
    }
}

void PlotWidget::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void PlotWidget::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void PlotWidget::mousePressEvent(QMouseEvent* e) {
    if (m_mouse) m_mouse(MouseEvent::Press, e->position() * m_ratio);
}
void PlotWidget::mouseMoveEvent(QMouseEvent* e) {
    if (m_mouse) m_mouse(MouseEvent::Move, e->position() * m_ratio);
}
void PlotWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (m_mouse) m_mouse(MouseEvent::Release, e->position() * m_ratio);
}
void PlotWidget::keyPressEvent(QKeyEvent* e) {
    if (!m_key || !m_key(e->key())) QWidget::keyPressEvent(e);
}
void PlotWidget::leaveEvent(QEvent*) {
    if (m_mouse) m_mouse(MouseEvent::Leave, QPointF(-1, -1));
}

}  // namespace analyzer
