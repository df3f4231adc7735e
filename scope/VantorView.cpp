#include "scope/VantorView.h"

#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <optional>

#include "platform/Fonts.h"
#include "platform/Form.h"
#include "platform/PaneSurface.h"
#include "platform/UpDown.h"
#include "resources/Templates.h"

#include "platform/QPainterSurface.h"

namespace {

using PaneSurfaceImpl = QPainterSurface;

// How far a pane's drawing may reach beside it (axis texts and readouts stay
// well inside): its layer is cleared, drawn and shown within this reach only,
// so a display tick does not clear two form-sized images.
constexpr int kPaneOverflowX = 120, kPaneOverflowY = 40;

// The up-down controls in the order the initial update prepares them.
struct SpinSpec {
    int spinId;
    int lower, upper, start;
    int ScopeState::*ready;
    CVantorView::Handler handler;
};
constexpr SpinSpec kSpins[] = {
    {ctl::SweepPeriod, 0, 4, 2, &ScopeState::m_sweepPeriodReady, &ScopeState::OnChangeSweepPeriod},
    {ctl::Trigger, 0, 10, 5, &ScopeState::m_triggerReady, &ScopeState::OnChangeTriggerLevel},
    {ctl::TimeYRange, 0, 4, 2, &ScopeState::m_timeYRangeReady, &ScopeState::OnChangeTimeYRange},
    {ctl::TimeXRange, 0, 6, 3, &ScopeState::m_timeXRangeReady, &ScopeState::OnChangeTimeXRange},
    {ctl::TimeXDelay, 0, 20, 0, &ScopeState::m_timeXDelayReady, &ScopeState::OnChangeTimeXDelay},
    {ctl::TimeYShift, 0, 4, 2, &ScopeState::m_timeYShiftReady, &ScopeState::OnChangeTimeYShift},
    {ctl::TimeCursor1X, 0, 360, 0, &ScopeState::m_timeCursor1XReady, &ScopeState::OnChangeTimeCursor1X},
    {ctl::TimeCursor2X, 0, 360, 0, &ScopeState::m_timeCursor2XReady, &ScopeState::OnChangeTimeCursor2X},
    {ctl::TimeCursor1Y, 0, 100, 50, &ScopeState::m_timeCursor1YReady, &ScopeState::OnChangeTimeCursor1Y},
    {ctl::TimeCursor2Y, 0, 100, 50, &ScopeState::m_timeCursor2YReady, &ScopeState::OnChangeTimeCursor2Y},
    {ctl::FreqYRange, 0, 4, 2, &ScopeState::m_freqYRangeReady, &ScopeState::OnChangeFreqYRange},
    {ctl::FreqYShift, 0, 4, 3, &ScopeState::m_freqYShiftReady, &ScopeState::OnChangeFreqYShift},
    {ctl::FreqXRange, 0, 3, 0, &ScopeState::m_freqXRangeReady, &ScopeState::OnChangeFreqXRange},
    {ctl::FreqXShift, 0, 20, 0, &ScopeState::m_freqXShiftReady, &ScopeState::OnChangeFreqXShift},
    {ctl::FreqCursor1Y, 30, 130, 50, &ScopeState::m_freqCursor1YReady, &ScopeState::OnChangeFreqCursor1Y},
    {ctl::FreqCursor2Y, 30, 130, 50, &ScopeState::m_freqCursor2YReady, &ScopeState::OnChangeFreqCursor2Y},
    {ctl::FreqCursor1X, 0, 256, 0, &ScopeState::m_freqCursor1XReady, &ScopeState::OnChangeFreqCursor1X},
    {ctl::FreqCursor2X, 0, 256, 0, &ScopeState::m_freqCursor2XReady, &ScopeState::OnChangeFreqCursor2X},
};
static_assert(std::size(kSpins) == 18);

// Buttons whose clicks run a command handler.
constexpr int kCommandButtons[] = {ctl::StartStop,  ctl::SetFormat, ctl::SoundOnOff,
                                   ctl::RefreshView, ctl::DcCoupling, ctl::AcCoupling,
                                   ctl::Lch,        ctl::Rch,       ctl::SingleSweep,
                                   ctl::TriggerEnable};

}  // namespace

// ---------------------------------------------------------------------------
// Pane layers: one transparent image per pane, as large as the form, shown by
// a mouse-transparent overlay on top of every control.
// ---------------------------------------------------------------------------
struct CVantorView::PaneLayers {
    struct Layer {
        int paneId = 0;
        QRect paneRect;
        QImage image;
        QPainter painter;
        std::optional<PaneSurfaceImpl> surface;
    };

    class Overlay : public QWidget {
    public:
        Overlay(QWidget* parent, const std::array<Layer, 2>& layers)
            : QWidget(parent), m_layers(layers) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_NoSystemBackground);
            setFocusPolicy(Qt::NoFocus);
        }

    protected:
        void paintEvent(QPaintEvent* event) override {
            QPainter p(this);
            for (const Layer& layer : m_layers)
                p.drawImage(event->rect().topLeft(), layer.image, event->rect());
        }

    private:
        const std::array<Layer, 2>& m_layers;
    };

    std::array<Layer, 2> layers;
    Overlay* overlay = nullptr;

    Layer* Find(int paneId) {
        for (Layer& l : layers)
            if (l.paneId == paneId) return &l;
        return nullptr;
    }
    // The part of the layer a pane's drawing may cover.
    static QRect Reach(const Layer& l) {
        return l.paneRect.adjusted(-kPaneOverflowX, -kPaneOverflowY, kPaneOverflowX, kPaneOverflowY)
            .intersected(l.image.rect());
    }
    Layer* FindSurface(const PaneSurface* s) {
        for (Layer& l : layers)
            if (l.surface && &*l.surface == s) return &l;
        return nullptr;
    }
    static void End(Layer& l) {
        l.surface.reset();
        if (l.painter.isActive()) l.painter.end();
    }
};

// ---------------------------------------------------------------------------

CVantorView::CVantorView(std::shared_ptr<DuplexEngine> engine, QWidget* parent)
    : QWidget(parent),
      ScopeState(std::move(engine)),
      m_form(std::make_unique<Form>(this, Template(tpl::ScopeForm))),
      m_messageSink(ShowMessageBox),
      m_panes(std::make_unique<PaneLayers>()) {
    resize(FormSize());

    // The form-bound values, in the order the exchange visits them.
    m_exchange = {
        ExchangeItem::Int(ctl::TriggerPos, m_triggerPos),
        ExchangeItem::Text(ctl::TriggerText, m_triggerText),
        ExchangeItem::Int(ctl::TimeYRangePos, m_timeYRangePos),
        ExchangeItem::Text(ctl::TimeYRangeText, m_timeYRangeText),
        ExchangeItem::Text(ctl::TimeXRangeText, m_timeXRangeText),
        ExchangeItem::Int(ctl::TimeXRangePos, m_timeXRangePos),
        ExchangeItem::Radio(ctl::DcCoupling, m_couplingRadio),
        ExchangeItem::Text(ctl::TimeXDelayText, m_timeXDelayText),
        ExchangeItem::Int(ctl::TimeXDelayPos, m_timeXDelayPos),
        ExchangeItem::Int(ctl::TimeYShiftPos, m_timeYShiftPos),
        ExchangeItem::Text(ctl::TimeYShiftText, m_timeYShiftText),
        ExchangeItem::Text(ctl::TimeCursor1YText, m_timeCursor1YText),
        ExchangeItem::Int(ctl::TimeCursor1YPos, m_timeCursor1YPos),
        ExchangeItem::Text(ctl::TimeCursor2YText, m_timeCursor2YText),
        ExchangeItem::Text(ctl::TimeCursor1XText, m_timeCursor1XText),
        ExchangeItem::Int(ctl::TimeCursor1XPos, m_timeCursor1XPos),
        ExchangeItem::Int(ctl::TimeCursor2YPos, m_timeCursor2YPos),
        ExchangeItem::Text(ctl::TimeCursor2XText, m_timeCursor2XText),
        ExchangeItem::Int(ctl::TimeCursor2XPos, m_timeCursor2XPos),
        ExchangeItem::Text(ctl::FreqYRangeText, m_freqYRangeText),
        ExchangeItem::Int(ctl::FreqYRangePos, m_freqYRangePos),
        ExchangeItem::Text(ctl::FreqYShiftText, m_freqYShiftText),
        ExchangeItem::Int(ctl::FreqYShiftPos, m_freqYShiftPos),
        ExchangeItem::Text(ctl::FreqXRangeText, m_freqXRangeText),
        ExchangeItem::Int(ctl::FreqXRangePos, m_freqXRangePos),
        ExchangeItem::Text(ctl::FreqXShiftText, m_freqXShiftText),
        ExchangeItem::Int(ctl::FreqXShiftPos, m_freqXShiftPos),
        ExchangeItem::Text(ctl::FreqCursor1YText, m_freqCursor1YText),
        ExchangeItem::Int(ctl::FreqCursor1YPos, m_freqCursor1YPos),
        ExchangeItem::Text(ctl::FreqCursor2YText, m_freqCursor2YText),
        ExchangeItem::Int(ctl::FreqCursor2YPos, m_freqCursor2YPos),
        ExchangeItem::Text(ctl::FreqCursor1XText, m_freqCursor1XText),
        ExchangeItem::Int(ctl::FreqCursor1XPos, m_freqCursor1XPos),
        ExchangeItem::Text(ctl::FreqCursor2XText, m_freqCursor2XText),
        ExchangeItem::Int(ctl::FreqCursor2XPos, m_freqCursor2XPos),
        ExchangeItem::Text(ctl::SweepPeriodText, m_sweepPeriodText),
        ExchangeItem::Int(ctl::SweepPeriodPos, m_sweepPeriodPos),
        ExchangeItem::Text(ctl::FreqAxisRight, m_freqAxisRightText),
        ExchangeItem::Text(ctl::FreqAxisTop, m_freqAxisTopText),
        ExchangeItem::Text(ctl::TimeAxisRight, m_timeAxisRightText),
        ExchangeItem::Text(ctl::TimeAxisTop, m_timeAxisTopText),
        ExchangeItem::Text(ctl::TimeAxisBottom, m_timeAxisBottomText),
        ExchangeItem::Text(ctl::FreqAxisBottom, m_freqAxisBottomText),
        ExchangeItem::Text(ctl::FreqAxisLeft, m_freqAxisLeftText),
        ExchangeItem::Radio(ctl::Lch, m_channelRadio),
        ExchangeItem::Check(ctl::TriggerEnable, m_triggerEnableCheck),
    };

    // Pane layers, as large as the form so drawing beside a pane shows.
    const int paneIds[2] = {ctl::TimePane, ctl::FreqPane};
    for (int i = 0; i < 2; ++i) {
        PaneLayers::Layer& l = m_panes->layers[i];
        l.paneId = paneIds[i];
        l.paneRect = m_form->Control(l.paneId)->geometry();
        l.image = QImage(FormSize(), QImage::Format_ARGB32_Premultiplied);
        l.image.fill(Qt::transparent);
    }
    m_panes->overlay = new PaneLayers::Overlay(this, m_panes->layers);
    m_panes->overlay->setGeometry(rect());
    m_panes->overlay->raise();

    ConnectRoutes();
}

CVantorView::~CVantorView() {
    // The controls outlive this object's state (QWidget deletes them last):
    // cut their routes into the handlers, and drop the overlay before the
    // layers it shows.
    for (int i = 0; i < m_form->Count(); ++i) disconnect(m_form->At(i), nullptr, this, nullptr);
    for (PaneLayers::Layer& l : m_panes->layers) PaneLayers::End(l);
    delete m_panes->overlay;
    m_panes->overlay = nullptr;
}

void CVantorView::ConnectRoutes() {
    for (size_t i = 0; i < std::size(kSpins); ++i) {
        CUpDown* spin = m_form->UpDown(kSpins[i].spinId);
        const int buddyId = m_form->TemplateAt(m_form->IndexOf(kSpins[i].spinId) - 1).id;
        m_routes[i] = {buddyId, kSpins[i].handler};
        connect(spin, &CUpDown::positionWritten, this, [this, buddyId] { Dispatch(buddyId); });
    }
    for (int id : kCommandButtons)
        connect(m_form->AnyButton(id), &QAbstractButton::clicked, this, [this, id] { Dispatch(id); });
}

CVantorView::Handler CVantorView::ChangeHandlerOfBuddy(int buddyId) const {
    for (const Route& r : m_routes)
        if (r.buddyId == buddyId) return r.handler;
    return nullptr;
}

void CVantorView::Dispatch(int controlId) {
    switch (controlId) {
    case ctl::StartStop: OnStartStop(); return;
    case ctl::SetFormat: OnSetFormat(); return;
    case ctl::SoundOnOff: OnSoundOnOff(); return;
    case ctl::RefreshView: OnRefreshView(); return;
    case ctl::DcCoupling: OnDcCoupling(); return;
    case ctl::AcCoupling: OnAcCoupling(); return;
    case ctl::Lch: OnLch(); return;
    case ctl::Rch: OnRch(); return;
    case ctl::SingleSweep: OnSingleSweep(); return;
    case ctl::TriggerEnable: OnTriggerEnable(); return;
    default:
        if (Handler h = ChangeHandlerOfBuddy(controlId)) (this->*h)();
    }
}


void CVantorView::DisplayTick() {
    const bool draws = m_running == 1 && m_drawEnabled == 1;
    OnDisplayTick();
    if (draws) ++m_ticksDrawn;
}

void CVantorView::OnInitialUpdate() {
    UpdateData(false);
    emit frameFitRequested();
    EnableControl(ctl::StartStop, false);
    EnableControl(ctl::RefreshView, false);
    EnableControl(ctl::SingleSweep, false);
    for (const SpinSpec& s : kSpins) {
        CUpDown* spin = m_form->UpDown(s.spinId);
        spin->SetRange(s.lower, s.upper);
        spin->SetPos(s.start);
        this->*s.ready = 1;
    }
    m_notifyEvent.Create();
    OpenSoundDevices();
    m_streamsStarted = 0;
}

QSize CVantorView::FormSize() const { return m_form->Size(); }

QSize CVantorView::sizeHint() const { return FormSize(); }

void CVantorView::InvalidateForm() {
    m_formInvalidated = true;
    update();
}

void CVantorView::SetMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

QRect CVantorView::PaneRect(int paneId) const {
    const PaneLayers::Layer* l = m_panes->Find(paneId);
    return l ? l->paneRect : QRect();
}

void CVantorView::AttachControls() {
    const Form& f = *m_form;
    m_singleSweepButton = f.ControlAs<QCheckBox>(ctl::SingleSweep);
    m_refreshButton = f.Button(ctl::RefreshView);
    m_sweepPeriodSpin = f.UpDown(ctl::SweepPeriod);
    m_freqCursor2XSpin = f.UpDown(ctl::FreqCursor2X);
    m_freqCursor1XSpin = f.UpDown(ctl::FreqCursor1X);
    m_freqCursor2YSpin = f.UpDown(ctl::FreqCursor2Y);
    m_freqCursor1YSpin = f.UpDown(ctl::FreqCursor1Y);
    m_freqXShiftSpin = f.UpDown(ctl::FreqXShift);
    m_freqXRangeSpin = f.UpDown(ctl::FreqXRange);
    m_freqYShiftSpin = f.UpDown(ctl::FreqYShift);
    m_freqYRangeSpin = f.UpDown(ctl::FreqYRange);
    m_timeCursor2XSpin = f.UpDown(ctl::TimeCursor2X);
    m_timeCursor1XSpin = f.UpDown(ctl::TimeCursor1X);
    m_timeCursor2YSpin = f.UpDown(ctl::TimeCursor2Y);
    m_timeCursor1YSpin = f.UpDown(ctl::TimeCursor1Y);
    m_timeYShiftSpin = f.UpDown(ctl::TimeYShift);
    m_timeXDelaySpin = f.UpDown(ctl::TimeXDelay);
    m_timeXRangeSpin = f.UpDown(ctl::TimeXRange);
    m_timeYRangeSpin = f.UpDown(ctl::TimeYRange);
    m_triggerSpin = f.UpDown(ctl::Trigger);
    m_startStopButton = f.Button(ctl::StartStop);
    m_controlsAttached = true;
}

// ---- ScopeState window hooks ------------------------------------------------

PaneSurface* CVantorView::OpenPane(int paneId) {
    PaneLayers::Layer* l = m_panes->Find(paneId);
    if (!l) return nullptr;
    PaneLayers::End(*l);  // a pane left open is closed first
    l->painter.begin(&l->image);
    // Nothing outside the reach is ever drawn on the layer, so clearing the
    // reach clears the layer.
    const QRect reach = PaneLayers::Reach(*l);
    l->painter.setCompositionMode(QPainter::CompositionMode_Source);
    l->painter.fillRect(reach, Qt::transparent);
    l->painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    l->painter.setClipRect(reach);
    l->painter.fillRect(l->paneRect, Qt::white);
    l->painter.translate(l->paneRect.topLeft());
    l->surface.emplace(l->painter);
    l->surface->SetMapping(Mapping::Screen(m_paneExtentX, m_paneExtentY));
    return &*l->surface;
}

void CVantorView::ClosePane(PaneSurface* surface) {
    PaneLayers::Layer* l = m_panes->FindSurface(surface);
    if (!l) return;
    PaneLayers::End(*l);
    m_panes->overlay->update(PaneLayers::Reach(*l).intersected(m_panes->overlay->rect()));
}

int CVantorView::SpinPos(int spinId) {
    CUpDown* spin = m_form->UpDown(spinId);
    return spin ? spin->GetPos() : -1;
}

bool CVantorView::UpdateData(bool save) {
    if (!m_controlsAttached) AttachControls();
    return ExchangeData(*m_form, m_exchange, save, m_messageSink);
}

void CVantorView::SetDisplayTimer(int ms) {
    m_displayTimerMs = ms;
    m_displayTimer.start(ms, this);
}

void CVantorView::EnableControl(int id, bool enable) {
    if (QWidget* w = m_form->Control(id)) w->setEnabled(enable);
}

void CVantorView::ShowError(const QString& text) {
    if (m_messageSink) m_messageSink(this, text);
}

QWidget* CVantorView::DialogParent() { return this; }

// ---- Window events ------------------------------------------------------------

void CVantorView::paintEvent(QPaintEvent* event) {
    // Only a paint of the whole form counts as the form being repainted; the
    // overlay's updates and the controls' own repaints cover parts of it. In
    // a frame that shows only part of the form no paint covers all of it, so
    // an invalidation of the whole form is remembered and its paint counts.
    const bool wholeForm = event->region().rectCount() == 1 && event->rect().contains(rect());
    if (m_formInvalidated || wholeForm) {
        m_formInvalidated = false;
        m_firstTickDone = 0;
        SetDisplayTimer(10);
        UpdateData(false);
    }
}

void CVantorView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_displayTimer.timerId())
        DisplayTick();
    else
        QWidget::timerEvent(event);
}

void CVantorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_panes->overlay) m_panes->overlay->setGeometry(rect());
}

void CVantorView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QPushButton* target = qobject_cast<QPushButton*>(focusWidget());
        if (!target) target = m_form->DefaultButton();
        if (target && target->isEnabled()) {
            target->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
