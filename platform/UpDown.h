// An up-down (spin) control: two small arrow buttons that step an integer
// position through a range, writing every new position into a buddy edit as
// decimal text.
//
// - Vertical controls count up with the upper arrow button and the Up key,
//   horizontal ones with the right arrow button and the Right key; the other
//   arrow of the pair counts down. Steps stop at the ends of the range (no
//   wrap); a step at an end changes nothing and notifies nothing.
// - "Up" means towards `upper`: a range given as (10, 0) counts down.
// - The buddy (normally the control just before the up-down in its template)
//   is written on every position change, from a click, a key or SetPos.
//   SetPos rewrites the buddy even when the number is the same, and always
//   emits positionWritten(): a caller that must react to each position the
//   program sets (the scope form's ready-flag protocol) listens to that signal.
//   The buddy's own textChanged follows Qt's rule and fires only when the text
//   really differs.
// - The position is the control's own: GetPos() never re-reads the buddy, so
//   text written into the buddy by anyone else does not move the control.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class UpDownControl : public QWidget {
    Q_OBJECT
public:
    enum class Orientation { Vertical, Horizontal };

    explicit UpDownControl(Orientation orientation = Orientation::Vertical, QWidget* parent = nullptr);
    ~UpDownControl() override;

    // The edit the position is written into; nullptr for none. Not owned.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const;

    // Sets the range. The position is clamped into it without writing the
    // buddy or notifying (the next SetPos or step does that).
    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }

    // Sets the position, clamped into the range, writes it into the buddy and
    // emits positionWritten (always) and positionChanged (if it moved).
    void SetPos(int pos);
    int GetPos() const { return m_pos; }

    // One step towards `upper` (+1) or `lower` (-1), as a click or key does.
    // Returns false when the control already sat at that end.
    bool Step(int direction);

    Orientation GetOrientation() const { return m_orientation; }

    QSize sizeHint() const override;

signals:
    // The position moved (from the user or the program).
    void positionChanged(int pos);
    // The position was written into the buddy; also for a SetPos that keeps
    // the same number.
    void positionWritten(int pos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void WritePos(int pos);
    void LayoutArrows();
    int Clamp(int pos) const;

    Orientation m_orientation;
    int m_lower = 0, m_upper = 100;
    int m_pos = 0;
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_upArrow;    // up (vertical) or right (horizontal): towards `upper`
    QToolButton* m_downArrow;  // down (vertical) or left (horizontal): towards `lower`
};
