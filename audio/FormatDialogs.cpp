/*
 * Builds two dialogs from resource templates through a Form and moves values between their int or
 * text members and the controls with ExchangeData. The sound format dialog writes its three radio
 * indexes into the buttons when shown and reads them back on OK. The locked-format dialog only
 * displays its values and never reads them back.
 */
#include "audio/FormatDialogs.h"

#include <QAbstractButton>

#include "platform/DataExchange.h"
#include "platform/Form.h"
#include "resources/Templates.h"

namespace {
// These ids name controls of the sound format template, and kRateText and its neighbours name
// controls of the locked-format template, so equal values in the two groups do not clash.
constexpr int kRate11025 = 1013, kRate22050 = 1014, kRate44100 = 1015;
constexpr int kMono = 1009, kBits8 = 1011;
constexpr int kRateText = 1009, kBitsText = 1010, kChannelText = 1011;
}  // namespace

CSoundFormatDlg::CSoundFormatDlg(QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<Form>(this, Template(tpl::SoundFormat))) {}

CSoundFormatDlg::~CSoundFormatDlg() = default;

bool CSoundFormatDlg::Exchange(bool save) {
    const ExchangeItem items[] = {
        ExchangeItem::Radio(kMono, m_stereoRadio),
        ExchangeItem::Radio(kBits8, m_widthRadio),
        ExchangeItem::Radio(kRate11025, m_rateRadio),
    };
    return ExchangeData(*m_form, items, save);
}

void CSoundFormatDlg::showEvent(QShowEvent* event) {
    Exchange(false);
    // Runs after the exchange, on every show, so all three rate buttons are enabled whatever state
    // the form left them in.
    for (int id : {kRate11025, kRate22050, kRate44100})
        if (QAbstractButton* b = m_form->AnyButton(id)) b->setEnabled(true);
    QDialog::showEvent(event);
}

void CSoundFormatDlg::accept() {
    // A failed exchange leaves the dialog open and the members as the exchange left them.
    if (Exchange(true)) QDialog::accept();
}

CFormatLockedDlg::CFormatLockedDlg(QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<Form>(this, Template(tpl::FormatLocked))) {}

CFormatLockedDlg::~CFormatLockedDlg() = default;

void CFormatLockedDlg::showEvent(QShowEvent* event) {
    const ExchangeItem items[] = {
        ExchangeItem::Int(kBitsText, m_bitsValue),
        ExchangeItem::Int(kRateText, m_rateHz),
        ExchangeItem::Text(kChannelText, m_channelText),
    };
    ExchangeData(*m_form, items, false);
    QDialog::showEvent(event);
}
