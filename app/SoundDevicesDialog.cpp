/*
 * Builds the dialog's two device lists from the watcher's device list and rebuilds them whenever
 * the watcher reports a change. Each entry stores the server's device name under Qt::UserRole, and
 * an empty name stands for the server default. Reading and selecting a choice both go through that
 * role, never through the shown text. Fill reads the current choice before rebuilding, so the
 * choice survives each change. The dialog's size is stored in settings when it closes and restored
 * when it opens.
 */
#include "app/SoundDevicesDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include "resources/ShellResources.h"

namespace {

using Kind = SoundDeviceInfo::Kind;

// With nothing current this returns an empty name, the same value the Default entry stores, so no
// selection reads as the server default.
QString Chosen(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Matches the stored device name, not the label, and the first match wins. An empty name selects
// the Default entry, which is always row 0.
bool Select(QListWidget* list, const QString& name) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == name) {
            list->setCurrentRow(i);
            return true;
        }
    return false;
}

// Rebuilds one list, keeping the entry chosen in it.
void FillList(QListWidget* list, const SoundDeviceList& devices, Kind kind, const QString& chosen) {
    list->clear();
    // The first entry shows the server's default device in its label when there is one, but stores
    // an empty name. Choosing it therefore follows whatever the server's default becomes.
    const SoundDeviceInfo* def = DefaultDevice(devices, kind);
    auto* first = new QListWidgetItem(def ? QObject::tr("Default (%1)").arg(def->description) : QObject::tr("Default"),
                                      list);
    first->setData(Qt::UserRole, QString());
    for (const SoundDeviceInfo& d : devices) {
        if (d.kind != kind) continue;
        auto* item = new QListWidgetItem(d.isDefault ? QObject::tr("%1 (default)").arg(d.description) : d.description,
                                         list);
        item->setData(Qt::UserRole, d.name);
        item->setToolTip(QStringLiteral("%1\n%2").arg(d.description, d.name));
    }
    // A chosen device the server no longer lists gets a greyed entry carrying its name. The choice
    // then stays while the device is gone instead of falling back to Default.
    if (!chosen.isEmpty() && !FindDevice(devices, kind, chosen)) {
        auto* gone = new QListWidgetItem(QObject::tr("%1 (not connected)").arg(chosen), list);
        gone->setData(Qt::UserRole, chosen);
        gone->setForeground(list->palette().brush(QPalette::Disabled, QPalette::Text));
    }
    // Always finds an entry: the device itself, its not-connected entry, or Default for an empty
    // name.
    Select(list, chosen);
}

}  // namespace

SoundDevicesDialog::SoundDevicesDialog(SoundDeviceWatcher& watcher, const QString& input, const QString& output,
                                   QWidget* parent)
    : QDialog(parent), m_watcher(watcher), m_inputs(new QListWidget(this)), m_outputs(new QListWidget(this)),
      m_state(new QLabel(this)) {
    setWindowTitle(tr("Sound Devices"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Input (what the scope shows):"), this));
    layout->addWidget(m_inputs);
    layout->addWidget(new QLabel(tr("Monitor output:"), this));
    layout->addWidget(m_outputs);
    m_state->setWordWrap(true);
    layout->addWidget(m_state);
    m_note = new QLabel(tr("The choice applies from the next Start."), this);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Long names that differ only at their ends stay told apart: what does
    // not fit is left out in the middle (the whole name is the tool tip).
    m_inputs->setTextElideMode(Qt::ElideMiddle);
    m_outputs->setTextElideMode(Qt::ElideMiddle);
    // These must come before Fill. Fill takes the choice from the lists' current entries, and on
    // empty lists it would read Default for both.
    FillList(m_inputs, m_watcher.Devices(), Kind::Input, input);
    FillList(m_outputs, m_watcher.Devices(), Kind::Output, output);
    // Sets the server-state line; the lists come back unchanged because their selections are read
    // before the rebuild.
    Fill();
    connect(&m_watcher, &SoundDeviceWatcher::devicesChanged, this, &SoundDevicesDialog::Fill);

    // The size the user left it at; at first as wide as the longest name.
    const QSize kept = SizeStore().value(QStringLiteral("SoundDevicesDialog/size")).toSize();
    // A stored size is grown to at least the minimum size hint, so a size saved with a smaller
    // layout cannot clip the widgets.
    if (kept.isValid() && kept.width() > 0) {
        resize(kept.expandedTo(minimumSizeHint()));
    } else {
        int widest = 0;
        for (QListWidget* list : {m_inputs, m_outputs})
            for (int i = 0; i < list->count(); ++i)
                widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->item(i)->text()));
        // The width is at least 480, else the widest label plus 80, capped at nine tenths of the
        // screen. A 700-pixel label gives 780, which an 800-wide screen cuts to 720.
        int width = std::max(480, widest + 80);
        if (const QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
        resize(width, sizeHint().height());
    }
}

QSettings SoundDevicesDialog::SizeStore() { return QSettings(QStringLiteral("Tessaryn"), res::AppTitle()); }

void SoundDevicesDialog::done(int result) {
    // Stored on every close, accept and reject alike, before the base class ends the dialog.
    SizeStore().setValue(QStringLiteral("SoundDevicesDialog/size"), size());
    QDialog::done(result);
}

void SoundDevicesDialog::Fill() {
    const SoundDeviceList devices = m_watcher.Devices();
    FillList(m_inputs, devices, Kind::Input, Input());
    FillList(m_outputs, devices, Kind::Output, Output());
    const QString error = m_watcher.ErrorText();
    // The error is shown only while the watcher is not connected and has error text; otherwise the
    // line is emptied and hidden.
    m_state->setText(m_watcher.Connected() || error.isEmpty() ? QString() : error);
    m_state->setVisible(!m_state->text().isEmpty());
}

void SoundDevicesDialog::SetNote(const QString& text) { m_note->setText(text); }

QString SoundDevicesDialog::Input() const { return Chosen(m_inputs); }
QString SoundDevicesDialog::Output() const { return Chosen(m_outputs); }
bool SoundDevicesDialog::SelectInput(const QString& name) { return Select(m_inputs, name); }
bool SoundDevicesDialog::SelectOutput(const QString& name) { return Select(m_outputs, name); }
