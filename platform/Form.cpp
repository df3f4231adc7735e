#include "platform/Form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

#include "platform/Fonts.h"
#include "platform/UpDown.h"

namespace {

const QString kLetters =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// Size of the white pane image that picture "130" shows.
constexpr int kPaneImageWidth = 360, kPaneImageHeight = 100;
// Size at which picture "128" shows the application icon.
constexpr int kIconSize = 32;

// A read-only edit without a frame is plain text on the form: with the
// keyboard focus nothing would show where the focus is. While it has the
// focus its background takes the selection's colour, lightened; the text
// and its place stay. (The panes' image dumps do not show the controls.)
class FocusShade : public QObject {
public:
    explicit FocusShade(QLineEdit* edit) : QObject(edit), m_edit(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            m_normal = m_edit->palette();
            QPalette shaded = m_normal;
            QColor shade = m_normal.color(QPalette::Active, QPalette::Highlight);
            shade.setAlpha(70);
            shaded.setColor(QPalette::Base, shade);
            m_edit->setPalette(shaded);
            m_shaded = true;
        } else if (event->type() == QEvent::FocusOut && m_shaded) {
            m_edit->setPalette(m_normal);
            m_shaded = false;
        }
        return false;
    }

private:
    QLineEdit* m_edit;
    QPalette m_normal;
    bool m_shaded = false;
};

int Scale(int dlu, int base, int divisor) {
    return int(std::lround(double(dlu) * base / divisor));
}

// A line edit draws its text this far inside its contents on either side.
constexpr int kLineEditTextMargin = 2;
constexpr int kCursorWidth = 1;
// The narrowest a growing field's text is drawn, in percent of its width.
constexpr int kLeastStretch = 70;

bool OverlapsVertically(const QRect& a, const QRect& b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); }

// The width `edit` needs to show all of its text.
int WidthForText(const QLineEdit& edit) {
    const QMargins text = edit.textMargins();
    const QMargins contents = edit.contentsMargins();
    return edit.fontMetrics().horizontalAdvance(edit.text()) + 2 * kLineEditTextMargin + kCursorWidth + text.left() +
           text.right() + contents.left() + contents.right();
}

}  // namespace

DialogUnits DialogUnits::ForFont(const QFont& font) {
    const QFontMetrics m(font);
    DialogUnits u;
    // Average of the 52 letters, rounded to a whole pixel.
    u.baseX = (m.horizontalAdvance(kLetters) / 26 + 1) / 2;
    u.baseY = m.height();
    return u;
}

int DialogUnits::X(int dlu) const { return Scale(dlu, baseX, 4); }
int DialogUnits::Y(int dlu) const { return Scale(dlu, baseY, 8); }

QRect DialogUnits::Map(int x, int y, int w, int h) const {
    const int left = X(x), top = Y(y);
    return QRect(left, top, X(x + w) - left, Y(y + h) - top);
}

Form::Form(QWidget* host, const DialogTemplate& tmpl) : m_host(host), m_template(tmpl) {
    const QFont font = TemplateFont(tmpl.fontFace, tmpl.fontPoints);
    host->setFont(font);
    m_units = DialogUnits::ForFont(font);

    const int n = int(tmpl.controls.size());
    m_widgets.reserve(n);
    m_groupOf.assign(n, -1);
    for (int i = 0; i < n; ++i) {
        const ControlTemplate& c = tmpl.controls[i];
        QWidget* w = Build(c, i);
        m_widgets.push_back(w);
        if (c.id != kStaticId && !m_indexById.contains(c.id)) m_indexById.insert(c.id, i);
        // Each new control goes below the ones before it.
        w->lower();
        if (i > 0) QWidget::setTabOrder(m_widgets[i - 1], w);
    }

    PrepareGrowingFields();

    if (auto* dialog = qobject_cast<QDialog*>(host)) {
        dialog->setWindowTitle(tmpl.caption);
        dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        dialog->setFixedSize(Size());
        if (QPushButton* ok = Button(kIdOk))
            QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        if (QPushButton* cancel = Button(kIdCancel))
            QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    }
}

Form::~Form() = default;

// Borderless read-only edits are plain text on the form, and a text wider
// than its field would be cut on the left ("-80.00" read as "80.00"). Such a
// field grows to show its whole text, into the free space beside it: to the
// left when its right edge meets another control (the axis values left of a
// pane keep their end at the pane), else to the right; never over another
// visible control or past the form's edge, and never below its template
// width. Nothing else moves.
void Form::PrepareGrowingFields() {
    const QRect formRect(QPoint(0, 0), Size());
    const int touching = m_units.X(2);
    for (int i = 0; i < Count(); ++i) {
        const ControlTemplate& c = m_template.controls[i];
        auto* edit = qobject_cast<QLineEdit*>(m_widgets[i]);
        if (!edit || !(c.styles & style::ReadOnly) || !(c.styles & style::NoBorder) || (c.styles & style::Hidden))
            continue;
        GrowingField f{edit, edit->geometry(), false, 0};
        int leftLimit = formRect.left(), rightLimit = formRect.right() + 1;
        for (int j = 0; j < Count(); ++j) {
            const ControlTemplate& other = m_template.controls[j];
            if (j == i || (other.styles & style::Hidden) || other.kind == ControlKind::GroupBox) continue;
            const QRect r = m_widgets[j]->geometry();
            if (!OverlapsVertically(r, f.base)) continue;
            if (r.right() < f.base.left()) leftLimit = std::max(leftLimit, r.right() + 1);
            if (r.left() > f.base.right()) {
                rightLimit = std::min(rightLimit, r.left());
                if (r.left() - (f.base.right() + 1) <= touching) f.growLeft = true;
            }
        }
        f.limit = f.growLeft ? leftLimit : rightLimit;
        m_growing.push_back(f);
        QObject::connect(edit, &QLineEdit::textChanged, edit, [this, index = int(m_growing.size()) - 1] {
            FitGrowingField(m_growing[index]);
        });
    }
}

void Form::FitGrowingField(const GrowingField& f) {
    const int room = std::max(f.base.width(), f.growLeft ? f.base.right() + 1 - f.limit : f.limit - f.base.left());
    // A text too wide even for all the free space is drawn narrower (the
    // font stretched below 100 %) rather than cut.
    QFont font = f.edit->font();
    if (font.stretch() != QFont::Unstretched && font.stretch() != QFont::AnyStretch) {
        font.setStretch(QFont::Unstretched);
        f.edit->setFont(font);
    }
    int width = WidthForText(*f.edit);
    if (width > room) {
        const int fixed = width - f.edit->fontMetrics().horizontalAdvance(f.edit->text());
        for (int stretch = 100 * (room - fixed) / std::max(1, width - fixed); stretch >= kLeastStretch; --stretch) {
            font.setStretch(std::min(stretch, 99));
            f.edit->setFont(font);
            width = WidthForText(*f.edit);
            if (width <= room) break;
        }
    }
    width = std::clamp(width, f.base.width(), room);
    QRect r = f.base;
    if (f.growLeft)
        r.setLeft(f.base.right() + 1 - width);
    else
        r.setWidth(width);
    if (f.edit->geometry() != r) f.edit->setGeometry(r);
    // Shown from its first character.
    f.edit->setCursorPosition(0);
}

QWidget* Form::Build(const ControlTemplate& c, int index) {
    QWidget* w = nullptr;
    bool focusable = true;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
        auto* b = new QPushButton(c.text, m_host);
        b->setAutoDefault(false);
        if (c.kind == ControlKind::DefaultPushButton) {
            b->setDefault(true);
            if (!m_defaultButton) m_defaultButton = b;
        }
        w = b;
        break;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(c.text, m_host);
        if (c.styles & style::ReadOnly) {
            // Read-only edits show the form's background; without a frame
            // they are plain text on the form.
            e->setReadOnly(true);
            QPalette p = e->palette();
            p.setColor(QPalette::Base, (c.styles & style::NoBorder) ? QColor(Qt::transparent)
                                                                  : p.color(QPalette::Window));
            e->setPalette(p);
        }
        if (c.styles & style::NoBorder) e->setFrame(false);
        if ((c.styles & style::ReadOnly) && (c.styles & style::NoBorder) && (c.styles & style::TabStop)) new FocusShade(e);
        w = e;
        break;
    }
    case ControlKind::Picture: {
        auto* l = new QLabel(m_host);
        l->setGeometry(m_units.Map(c.x, c.y, c.w, c.h));
        if (c.text == QLatin1String("130")) {
            QImage white(kPaneImageWidth, kPaneImageHeight, QImage::Format_RGB32);
            white.fill(Qt::white);
            l->setPixmap(QPixmap::fromImage(white));
            l->resize(kPaneImageWidth, kPaneImageHeight);
        } else if (c.text == QLatin1String("128")) {
            l->setPixmap(QApplication::windowIcon().pixmap(kIconSize, kIconSize));
            l->resize(kIconSize, kIconSize);
        }
        focusable = false;
        w = l;
        break;
    }
    case ControlKind::UpDown: {
        auto* u = new UpDownControl(c.styles & style::Horizontal ? UpDownControl::Orientation::Horizontal
                                                           : UpDownControl::Orientation::Vertical,
                              m_host);
        if (index > 0) u->SetBuddy(qobject_cast<QLineEdit*>(m_widgets[index - 1]));
        w = u;
        break;
    }
    case ControlKind::Label: {
        auto* l = new QLabel(c.text, m_host);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        focusable = false;
        w = l;
        break;
    }
    case ControlKind::Radio: {
        auto* r = new QRadioButton(c.text, m_host);
        const bool continues = index > 0 && !(c.styles & style::Group) &&
                               m_groupOf[index - 1] >= 0;
        if (continues) {
            m_groupOf[index] = m_groupOf[index - 1];
        } else {
            m_groupOf[index] = int(m_groups.size());
            m_groups.push_back(new QButtonGroup(m_host));
        }
        m_groups[m_groupOf[index]]->addButton(r);
        w = r;
        break;
    }
    case ControlKind::CheckBox:
        w = new QCheckBox(c.text, m_host);
        break;
    case ControlKind::GroupBox:
        w = new QGroupBox(c.text, m_host);
        focusable = false;
        break;
    }

    if (c.kind != ControlKind::Picture) w->setGeometry(m_units.Map(c.x, c.y, c.w, c.h));
    if (c.id != kStaticId) w->setObjectName(QString::number(c.id));
    w->setFocusPolicy(!focusable ? Qt::NoFocus
                      : (c.styles & style::TabStop) ? Qt::StrongFocus
                                                    : Qt::ClickFocus);
    if (c.styles & style::Disabled) w->setEnabled(false);
    if (c.styles & style::Hidden) w->setHidden(true);
    else if (m_host->isVisible()) w->show();
    return w;
}

QSize Form::Size() const { return QSize(m_units.X(m_template.w), m_units.Y(m_template.h)); }

QWidget* Form::At(int index) const {
    return index >= 0 && index < Count() ? m_widgets[index] : nullptr;
}

const ControlTemplate& Form::TemplateAt(int index) const { return m_template.controls.at(index); }

int Form::IndexOf(int id) const { return m_indexById.value(id, -1); }

QWidget* Form::Control(int id) const { return At(IndexOf(id)); }

QPushButton* Form::Button(int id) const { return ControlAs<QPushButton>(id); }
QAbstractButton* Form::AnyButton(int id) const { return ControlAs<QAbstractButton>(id); }
QLineEdit* Form::Edit(int id) const { return ControlAs<QLineEdit>(id); }
UpDownControl* Form::UpDown(int id) const { return ControlAs<UpDownControl>(id); }

std::vector<QAbstractButton*> Form::RadioGroup(int id) const {
    std::vector<QAbstractButton*> buttons;
    const int index = IndexOf(id);
    if (index < 0 || m_groupOf[index] < 0) return buttons;
    const int group = m_groupOf[index];
    for (int i = 0; i < Count(); ++i)
        if (m_groupOf[i] == group) buttons.push_back(static_cast<QAbstractButton*>(m_widgets[i]));
    return buttons;
}

int Form::CheckedRadio(int id) const {
    const auto buttons = RadioGroup(id);
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked()) return int(i);
    return -1;
}

void Form::CheckRadio(int id, int index) {
    const int at = IndexOf(id);
    if (at < 0 || m_groupOf[at] < 0) return;
    QButtonGroup* group = m_groups[m_groupOf[at]];
    const auto buttons = RadioGroup(id);
    // An exclusive group refuses to clear its checked button; lift that for
    // the moment so "none selected" can be shown.
    group->setExclusive(false);
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(int(i) == index);
    group->setExclusive(true);
}
