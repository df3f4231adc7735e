/*
 * Moves values between a Form's controls and the members bound to them, and supplies the default
 * message sink. ExchangeData looks each item's control up on the form by id, then reads it into
 * the member or writes the member into it. ReadText and WriteText cover edits, labels and buttons
 * for Int and Text items. Radio items go through the form's radio helpers, and Check items through
 * QCheckBox state. A failed integer read reports through the sink and stops the pass at that item.
 */
#include "platform/DataExchange.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <cstdio>

#include "platform/Form.h"

void ShowMessageBox(QWidget* parent, const QString& text) {
    // Without a screen (offscreen or minimal platform: print switches,
    // scripted runs) nobody could close a box: the message goes to stderr.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Newlines are replaced first so each message stays on one stderr line.
        std::fprintf(stderr, "vantor: %s\n", line.toLocal8Bit().constData());
        return;
    }
    QMessageBox::warning(parent, QApplication::applicationDisplayName(), text);
}

QString IntegerRequiredMessage() { return QStringLiteral("整数を入力してください。"); }

namespace {

// found turns false for any other widget kind, so a Text item bound to one keeps its member and an
// Int item is skipped.
QString ReadText(QWidget* w, bool* found) {
    *found = true;
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    *found = false;
    return QString();
}

void WriteText(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != text) e->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text() != text) l->setText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->text() != text) b->setText(text);
    }
}

bool ParseInt(const QString& text, int* value) {
    bool ok = false;
    // trimmed lets " -3 " parse, while empty text, "12a" and values outside int fail. On failure
    // the member keeps its old value.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok) *value = v;
    return ok;
}

// 1 is checked and 2 is partially checked; every other value, 5 for example, shows as unchecked.
Qt::CheckState ToCheckState(int state) {
    return state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

}  // namespace

bool ExchangeData(Form& form, std::span<const ExchangeItem> items, bool save,
                  const MessageSink& sink) {
    for (const ExchangeItem& item : items) {
        switch (item.kind) {
        case ExchangeItem::Kind::Int: {
            QWidget* w = form.Control(item.id);
            if (!w) break;
            if (!save) {
                WriteText(w, QString::number(*item.intValue));
                break;
            }
            bool found = false;
            const QString text = ReadText(w, &found);
            if (!found) break;
            if (!ParseInt(text, item.intValue)) {
                // The sink gets the form's host as its parent window.
                if (sink) sink(form.Host(), IntegerRequiredMessage());
                // Focus moves only to a visible, enabled edit. An Int bound to a label or button
                // reports the error without moving focus.
                if (auto* e = qobject_cast<QLineEdit*>(w);
                    e && e->isVisible() && e->isEnabled()) {
                    e->setFocus();
                    e->selectAll();
                }
                return false;
            }
            break;
        }
        case ExchangeItem::Kind::Text: {
            QWidget* w = form.Control(item.id);
            if (!w) break;
            if (save) {
                bool found = false;
                const QString text = ReadText(w, &found);
                if (found) *item.textValue = text;
            } else {
                WriteText(w, *item.textValue);
            }
            break;
        }
        case ExchangeItem::Kind::Radio:
            if (form.RadioGroup(item.id).empty()) break;
            if (save)
                *item.intValue = form.CheckedRadio(item.id);
            else if (form.CheckedRadio(item.id) != *item.intValue)
                form.CheckRadio(item.id, *item.intValue);
            break;
        case ExchangeItem::Kind::Check: {
            auto* box = form.ControlAs<QCheckBox>(item.id);
            if (!box) break;
            if (save) {
                const Qt::CheckState s = box->checkState();
                *item.intValue = s == Qt::Checked ? 1 : s == Qt::PartiallyChecked ? 2 : 0;
            } else if (box->checkState() != ToCheckState(*item.intValue)) {
                // The box is made tristate before it is given the indeterminate state.
                if (*item.intValue == 2) box->setTristate(true);
                box->setCheckState(ToCheckState(*item.intValue));
            }
            break;
        }
        }
    }
    return true;
}
