#include "platform/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <algorithm>

namespace {
// Repeat timing of a held arrow, close to what desktop spin boxes use.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 80;

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow) {
    auto* b = new QToolButton(parent);
    b->setArrowType(arrow);
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(kRepeatDelayMs);
    b->setAutoRepeatInterval(kRepeatIntervalMs);
    // The arrows never take focus themselves: a click focuses the control
    // (its ClickFocus policy), which then answers the arrow keys.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(6, 6));
    return b;
}
}  // namespace

CUpDown::CUpDown(Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation) {
    const bool vertical = orientation == Orientation::Vertical;
    m_upArrow = MakeArrow(this, vertical ? Qt::UpArrow : Qt::RightArrow);
    m_downArrow = MakeArrow(this, vertical ? Qt::DownArrow : Qt::LeftArrow);
    connect(m_upArrow, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(m_downArrow, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::ClickFocus);
    LayoutArrows();
}

CUpDown::~CUpDown() = default;

void CUpDown::SetBuddy(QLineEdit* buddy) { m_buddy = buddy; }

QLineEdit* CUpDown::Buddy() const { return m_buddy; }

int CUpDown::Clamp(int pos) const {
    return std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
}

void CUpDown::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    m_pos = Clamp(m_pos);
}

void CUpDown::SetPos(int pos) { WritePos(Clamp(pos)); }

bool CUpDown::Step(int direction) {
    const int towardsUpper = m_upper >= m_lower ? 1 : -1;
    const int next = Clamp(m_pos + (direction > 0 ? towardsUpper : -towardsUpper));
    if (next == m_pos) return false;
    WritePos(next);
    return true;
}

void CUpDown::WritePos(int pos) {
    const bool moved = pos != m_pos;
    m_pos = pos;
    // The buddy's textChanged handlers may delete this control (a form being
    // torn down); stop touching it then.
    QPointer<CUpDown> self(this);
    if (m_buddy) m_buddy->setText(QString::number(pos));
    if (!self) return;
    emit positionWritten(pos);
    if (self && moved) emit positionChanged(pos);
}

void CUpDown::keyPressEvent(QKeyEvent* event) {
    const bool vertical = m_orientation == Orientation::Vertical;
    const int key = event->key();
    if (key == (vertical ? Qt::Key_Up : Qt::Key_Right)) {
        Step(+1);
    } else if (key == (vertical ? Qt::Key_Down : Qt::Key_Left)) {
        Step(-1);
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CUpDown::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutArrows();
}

void CUpDown::LayoutArrows() {
    const int w = width(), h = height();
    if (m_orientation == Orientation::Vertical) {
        const int half = h / 2;
        m_upArrow->setGeometry(0, 0, w, half);
        m_downArrow->setGeometry(0, half, w, h - half);
    } else {
        const int half = w / 2;
        m_downArrow->setGeometry(0, 0, half, h);
        m_upArrow->setGeometry(half, 0, w - half, h);
    }
}

QSize CUpDown::sizeHint() const {
    return m_orientation == Orientation::Vertical ? QSize(16, 28) : QSize(28, 16);
}
