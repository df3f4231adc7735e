/*
 * Implements a spin control of two auto-repeating arrow buttons that step a clamped position by
 * one, on a click or, once focused, on the arrow keys. Every write goes through WritePos, which
 * puts the number in the optional buddy line edit, then emits positionWritten and, only when the
 * value changed, positionChanged. The range may have upper below lower: clamping uses the sorted
 * bounds and Step moves towards upper.
 */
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

UpDownControl::UpDownControl(Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation) {
    const bool vertical = orientation == Orientation::Vertical;
    m_upArrow = MakeArrow(this, vertical ? Qt::UpArrow : Qt::RightArrow);
    m_downArrow = MakeArrow(this, vertical ? Qt::DownArrow : Qt::LeftArrow);
    connect(m_upArrow, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(m_downArrow, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::ClickFocus);
    LayoutArrows();
}

UpDownControl::~UpDownControl() = default;

void UpDownControl::SetBuddy(QLineEdit* buddy) { m_buddy = buddy; }

QLineEdit* UpDownControl::Buddy() const { return m_buddy; }

int UpDownControl::Clamp(int pos) const {
    // Bounds are sorted so a reversed range such as SetRange(10, 0) still clamps to 0..10.
    return std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
}

void UpDownControl::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    // Clamps silently: no buddy text or signal is sent when the range moves the position.
    m_pos = Clamp(m_pos);
}

void UpDownControl::SetPos(int pos) { WritePos(Clamp(pos)); }

bool UpDownControl::Step(int direction) {
    // With a reversed range the up arrow decreases the value: lower 10, upper 0, pos 5 gives next
    // 4.
    const int towardsUpper = m_upper >= m_lower ? 1 : -1;
    const int next = Clamp(m_pos + (direction > 0 ? towardsUpper : -towardsUpper));
    // False at a bound, so holding an arrow there writes nothing.
    if (next == m_pos) return false;
    WritePos(next);
    return true;
}

void UpDownControl::WritePos(int pos) {
    const bool moved = pos != m_pos;
    m_pos = pos;
    // The buddy's textChanged handlers may delete this control (a form being
    // torn down); stop touching it then.
    QPointer<UpDownControl> self(this);
    if (m_buddy) m_buddy->setText(QString::number(pos));
    if (!self) return;
    // Fires on every write, even when the value is unchanged, such as SetPos with the current
    // value.
    emit positionWritten(pos);
    // Rechecked because positionWritten's receivers may also delete the control.
    if (self && moved) emit positionChanged(pos);
}

void UpDownControl::keyPressEvent(QKeyEvent* event) {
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

void UpDownControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutArrows();
}

void UpDownControl::LayoutArrows() {
    const int w = width(), h = height();
    if (m_orientation == Orientation::Vertical) {
        // An odd height gives the extra pixel to the lower arrow: height 29 gives 14 and 15.
        const int half = h / 2;
        m_upArrow->setGeometry(0, 0, w, half);
        m_downArrow->setGeometry(0, half, w, h - half);
    } else {
        const int half = w / 2;
        m_downArrow->setGeometry(0, 0, half, h);
        m_upArrow->setGeometry(half, 0, w - half, h);
    }
}

QSize UpDownControl::sizeHint() const {
    return m_orientation == Orientation::Vertical ? QSize(16, 28) : QSize(28, 16);
}
