#include "scope/VantorView.h"

#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "audio/Engine.h"
#include "platform/Fonts.h"
#include "platform/Form.h"
#include "platform/PaneSurface.h"
#include "platform/UpDown.h"
#include "resources/Templates.h"
#include "scope/FormExchange.h"
#include "scope/StepControls.h"

#include "platform/QPainterSurface.h"

namespace {

using PaneSurfaceImpl = QPainterSurface;

// How far a pane's drawing may reach beside it (axis texts and readouts stay
// well inside): its layer is cleared, drawn and shown within this reach only,
// so a display tick does not clear two form-sized images.
constexpr int kPaneOverflowX = 120, kPaneOverflowY = 40;

// The layers' images hold the form's device pixels: `dpr` of them for each
// of the form's units (at 1, the same numbers). A rectangle in form units
// becomes the device pixels it touches (widened outward at a fractional
// ratio), and device pixels the form units they lie in.
QRect ToDevice(const QRect& r, double dpr) {
    if (dpr == 1.0 || r.isEmpty()) return r;
    return QRect(QPoint(int(std::floor(r.left() * dpr)), int(std::floor(r.top() * dpr))),
                 QPoint(int(std::ceil((r.right() + 1) * dpr)) - 1, int(std::ceil((r.bottom() + 1) * dpr)) - 1));
}
QRect FromDevice(const QRect& r, double dpr) {
    if (dpr == 1.0 || r.isEmpty()) return r;
    return QRect(QPoint(int(std::floor(r.left() / dpr)), int(std::floor(r.top() / dpr))),
                 QPoint(int(std::ceil((r.right() + 1) / dpr)) - 1, int(std::ceil((r.bottom() + 1) / dpr)) - 1));
}

// Calls `f(part)` for the parts of `r` that lie outside `hole` (at most
// four: the rows above and below it, and left and right of it beside it).
template <typename F>
void ForEachPartOutside(const QRect& r, const QRect& hole, F f) {
    if (!r.intersects(hole)) {
        if (!r.isEmpty()) f(r);
        return;
    }
    const QRect above(QPoint(r.left(), r.top()), QPoint(r.right(), hole.top() - 1));
    const QRect below(QPoint(r.left(), hole.bottom() + 1), QPoint(r.right(), r.bottom()));
    const int top = std::max(r.top(), hole.top()), bottom = std::min(r.bottom(), hole.bottom());
    const QRect left(QPoint(r.left(), top), QPoint(hole.left() - 1, bottom));
    const QRect right(QPoint(hole.right() + 1, top), QPoint(r.right(), bottom));
    for (const QRect& part : {above, below, left, right})
        if (!part.isEmpty()) f(part);
}

// Clears a pane layer image (32-bit premultiplied ARGB) for a new drawing:
// transparent everywhere but `pane`, which becomes opaque white, the same
// pixels as a transparent fill with a white rectangle painted over it.
// `ink`: where the image's last drawing put pixels (beside the pane the
// image is see-through elsewhere already). Both in the image's units.
void ClearLayer(QImage& image, const QRect& paneUnits, const InkRecord& ink) {
    const double dpr = image.devicePixelRatio();
    const QRect pane = ToDevice(paneUnits, dpr);
    if (!ink.everywhere) {
        uchar* const bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        auto row = [&](int y) { return reinterpret_cast<uint32_t*>(bits + y * stride); };
        const QRect all = image.rect();
        for (int i = 0; i < ink.count; ++i)
            ForEachPartOutside(ToDevice(ink.rects[i], dpr) & all, pane, [&](const QRect& part) {
                for (int y = part.top(); y <= part.bottom(); ++y)
                    std::fill(row(y) + part.left(), row(y) + part.right() + 1, 0u);
            });
        const QRect white = pane & all;
        for (int y = white.top(); y <= white.bottom(); ++y)
            std::fill(row(y) + white.left(), row(y) + white.right() + 1, 0xffffffffu);
        return;
    }
    const QRect white = pane & image.rect();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        if (y < white.top() || y > white.bottom()) {
            std::fill_n(row, image.width(), 0u);
            continue;
        }
        std::fill(row, row + white.left(), 0u);
        std::fill(row + white.left(), row + white.right() + 1, 0xffffffffu);
        std::fill(row + white.right() + 1, row + image.width(), 0u);
    }
}

// Buttons whose clicks run a command handler.
constexpr int kCommandButtons[] = {ctl::StartStop,  ctl::SetFormat, ctl::SoundOnOff,
                                   ctl::RefreshView, ctl::DcCoupling, ctl::AcCoupling,
                                   ctl::Lch,        ctl::Rch,       ctl::SingleSweep,
                                   ctl::TriggerEnable};

}  // namespace

// ---------------------------------------------------------------------------
// Pane layers: what the panes' drawing puts on the form.
//
// Each pane draws onto a transparent layer that covers the pane and its reach
// (the pane's drawing is not clipped to the pane: axis texts and readouts
// land beside and below it, over the form's controls). On screen the form
// shows the controls with both layers on top, the time pane's layer first.
//
// A display tick redraws both panes, so showing a layer must be cheap. Two
// kinds of widget show the layers:
//   - an overlay over the whole form, on top of every control. It is see-
//     through, so each of its updates repaints every control under the
//     updated area first (with all their style drawing). It is updated only
//     where the drawing beside a pane changed from the previous drawing:
//     the texts there change with the settings, not with the signal;
//   - one opaque widget per pane, over the pane, above the overlay. Once a
//     pane has been drawn, its layer is opaque white inside the pane, so
//     nothing under it can show there: this widget paints the layer's pane
//     part (with the later layers over it) and Qt repaints nothing beneath
//     it. The pane's lower border lies on the row below the pane, where a
//     trace clamped to the lower edge runs along; while the drawing covers
//     that row completely, the widget covers it too. (The right border never
//     changes. The widget stays a rectangle: with a mask, Qt would blend it
//     span by span, farming the work out to its thread pool.) Each drawing of
//     a pane updates this widget.
// Every pixel is what the overlay alone would show. To find what changed
// beside a pane, each layer has two images: a drawing goes into the back one,
// is compared with the front one (the drawing shown), and becomes the front.
// Each image keeps the surface's record of where its drawing put pixels
// (InkRecord): beside the pane an image is see-through everywhere else, so
// clearing it for the next drawing and comparing the two images beside the
// pane look there only, not at the whole reach.
// ---------------------------------------------------------------------------
struct CVantorView::PaneLayers {
    class PaneView;
    struct Layer {
        int paneId = 0;
        QRect paneRect;  // on the form
        QRect reach;     // on the form: where the pane's drawing may show
        // Each covers `reach` in the form's device pixels (its pixel ratio
        // is the form's).
        QImage images[2];
        // Where the drawing in each image put pixels (image coordinates, in
        // the form's units).
        InkRecord ink[2];
        int front = 0;
        QPainter painter;
        std::optional<PaneSurfaceImpl> surface;
        PaneView* paneView = nullptr;
        // Whether the pane widget covers the row below the pane too (while
        // the drawing covers it completely).
        bool coversRow = false;

        const QImage& Front() const { return images[front]; }
        QImage& Back() { return images[1 - front]; }
        double Ratio() const { return images[0].devicePixelRatio(); }
        // (Re)makes both images, see-through, for pixel ratio `dpr`.
        void MakeImages(double dpr) {
            for (int i = 0; i < 2; ++i) {
                images[i] = QImage(dpr == 1.0 ? reach.size() : (QSizeF(reach.size()) * dpr).toSize(),
                                   QImage::Format_ARGB32_Premultiplied);
                images[i].setDevicePixelRatio(dpr);
                images[i].fill(Qt::transparent);
                ink[i].Clear();
            }
        }
    };

    // Draws the front images of `layers` whose part lies in `area` (form
    // coordinates), in order, onto `p` whose origin is at `origin` on the form.
    // `firstOpaque`: the first image is opaque in `area`, so it is copied
    // rather than blended (the same pixels, less work).
    static void Compose(QPainter& p, const QPoint& origin, const QRect& area, const Layer* const* layers,
                        int count, bool firstOpaque = false) {
        for (int i = 0; i < count; ++i) {
            const QRect part = area & layers[i]->reach;
            if (part.isEmpty()) continue;
            p.setCompositionMode(i == 0 && firstOpaque ? QPainter::CompositionMode_Source
                                                       : QPainter::CompositionMode_SourceOver);
            const QImage& image = layers[i]->Front();
            const QRect source = part.translated(-layers[i]->reach.topLeft());
            const double dpr = image.devicePixelRatio();
            if (dpr == 1.0)
                p.drawImage(part.topLeft() - origin, image, source);
            else
                p.drawImage(QPointF(part.topLeft() - origin), image,
                            QRectF(source.x() * dpr, source.y() * dpr, source.width() * dpr, source.height() * dpr));
        }
    }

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
            const Layer* all[2] = {&m_layers[0], &m_layers[1]};
            for (const QRect& r : event->region()) Compose(p, QPoint(), r, all, 2);
        }

    private:
        const std::array<Layer, 2>& m_layers;
    };

    // Shows layer `index` inside its pane, with the later layers over it.
    class PaneView : public QWidget {
    public:
        PaneView(QWidget* parent, const std::array<Layer, 2>& layers, int index)
            : QWidget(parent), m_layers(layers), m_index(index) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_OpaquePaintEvent);
            setFocusPolicy(Qt::NoFocus);
            Fit(layers[index].paneRect, false);
        }

        // Covers `pane`, and the row below it when `row`.
        void Fit(const QRect& pane, bool row) { setGeometry(pane.adjusted(0, 0, 0, row ? 1 : 0)); }

    protected:
        void paintEvent(QPaintEvent* event) override {
            QPainter p(this);
            const Layer* from[2] = {&m_layers[m_index], m_index + 1 < 2 ? &m_layers[m_index + 1] : nullptr};
            const QRect area = event->rect().translated(pos());
            Compose(p, pos(), area, from, from[1] ? 2 : 1, /*firstOpaque=*/true);
        }

    private:
        const std::array<Layer, 2>& m_layers;
        int m_index;
    };

    // Pens and fonts of the panes' drawings, kept from one tick to the next
    // (declared first: it outlives the surfaces).
    SurfaceCache surfaceCache;
    std::array<Layer, 2> layers;
    // The form's device pixel ratio, read again when its window or screen
    // changes (not on each tick: reading it costs allocations).
    double ratio = 1.0;
    Overlay* overlay = nullptr;

    Layer* Find(int paneId) {
        for (Layer& l : layers)
            if (l.paneId == paneId) return &l;
        return nullptr;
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

    // Whether the front image covers the row below the pane completely
    // (alpha 255, each of its device pixel rows).
    static bool CoversRowBelow(const Layer& l) {
        const QImage& image = l.Front();
        const QRect pane = l.paneRect.translated(-l.reach.topLeft());
        const QRect row =
            ToDevice(QRect(pane.left(), pane.bottom() + 1, pane.width(), 1), image.devicePixelRatio());
        if (row.bottom() >= image.height() || row.right() >= image.width()) return false;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            if (!std::all_of(pixels + row.left(), pixels + row.right() + 1, [](QRgb p) { return qAlpha(p) == 255; }))
                return false;
        }
        return true;
    }

    // The bounding rectangle (form coordinates) of the pixels in which the
    // back image differs from the front one, leaving out the pane (with the
    // row below it when `skipRow`). Only where either drawing put pixels can
    // they differ.
    static QRect ChangedBeside(const Layer& l, bool skipRow) {
        const QImage& a = l.Front();
        const QImage& b = l.images[1 - l.front];
        const double dpr = a.devicePixelRatio();
        const QRect pane =
            ToDevice(l.paneRect.translated(-l.reach.topLeft()).adjusted(0, 0, 0, skipRow ? 1 : 0), dpr);
        int left = a.width(), right = -1, top = a.height(), bottom = -1;
        auto scan = [&](int y, const uint32_t* ra, const uint32_t* rb, int x0, int x1) {
            if (x0 >= x1 || std::memcmp(ra + x0, rb + x0, size_t(x1 - x0) * 4) == 0) return;
            int first = x0, last = x1 - 1;
            while (ra[first] == rb[first]) ++first;
            while (ra[last] == rb[last]) --last;
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        };
        const InkRecord& inkA = l.ink[l.front];
        const InkRecord& inkB = l.ink[1 - l.front];
        if (inkA.everywhere || inkB.everywhere) {
            for (int y = 0; y < a.height(); ++y) {
                const auto* ra = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
                const auto* rb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
                if (y >= pane.top() && y <= pane.bottom()) {
                    scan(y, ra, rb, 0, pane.left());
                    scan(y, ra, rb, pane.right() + 1, a.width());
                } else {
                    scan(y, ra, rb, 0, a.width());
                }
            }
        } else {
            const uchar* const bitsA = a.constBits();
            const uchar* const bitsB = b.constBits();
            const qsizetype stride = a.bytesPerLine();
            const QRect all = a.rect();
            // Two drawings of the same texts usually leave the same record:
            // its rectangles are looked at once.
            const bool same = inkA.count == inkB.count &&
                              std::equal(inkA.rects.begin(), inkA.rects.begin() + inkA.count, inkB.rects.begin());
            for (const InkRecord* ink : {&inkA, &inkB}) {
                if (ink == &inkB && same) break;
                for (int i = 0; i < ink->count; ++i)
                    ForEachPartOutside(ToDevice(ink->rects[i], dpr) & all, pane, [&](const QRect& part) {
                        for (int y = part.top(); y <= part.bottom(); ++y)
                            scan(y, reinterpret_cast<const uint32_t*>(bitsA + y * stride),
                                 reinterpret_cast<const uint32_t*>(bitsB + y * stride), part.left(),
                                 part.right() + 1);
                    });
            }
        }
        if (right < 0) return QRect();
        return FromDevice(QRect(QPoint(left, top), QPoint(right, bottom)), dpr).translated(l.reach.topLeft());
    }
};

// ---------------------------------------------------------------------------

CVantorView::CVantorView(std::shared_ptr<DuplexEngine> engine, QWidget* parent)
    : QWidget(parent),
      m_state(std::move(engine), this),
      m_form(std::make_unique<Form>(this, Template(tpl::ScopeForm))),
      m_messageSink(ShowMessageBox),
      m_panes(std::make_unique<PaneLayers>()) {
    resize(FormSize());

    // The form-bound values, in the order the exchange visits them.
    m_exchange = exchange::FormItems(Model(), m_texts);

    // Pane layers over the panes and their reach (see PaneLayers).
    const int paneIds[2] = {ctl::TimePane, ctl::FreqPane};
    m_panes->ratio = devicePixelRatioF();
    for (int i = 0; i < 2; ++i) {
        PaneLayers::Layer& l = m_panes->layers[i];
        l.paneId = paneIds[i];
        l.paneRect = m_form->Control(l.paneId)->geometry();
        l.reach = l.paneRect.adjusted(-kPaneOverflowX, -kPaneOverflowY, kPaneOverflowX, kPaneOverflowY) &
                  QRect(QPoint(), FormSize());
        l.MakeImages(m_panes->ratio);
    }
    m_panes->overlay = new PaneLayers::Overlay(this, m_panes->layers);
    m_panes->overlay->setGeometry(rect());
    m_panes->overlay->raise();
    // The pane widgets go above the overlay; each shows once its pane is drawn.
    for (int i = 0; i < 2; ++i) {
        m_panes->layers[i].paneView = new PaneLayers::PaneView(this, m_panes->layers, i);
        m_panes->layers[i].paneView->hide();
        m_panes->layers[i].paneView->raise();
    }

    ConnectRoutes();
}

CVantorView::~CVantorView() {
    // The controls outlive this object's state (QWidget deletes them last):
    // cut their routes into the handlers, and drop the overlay before the
    // layers it shows.
    for (int i = 0; i < m_form->Count(); ++i) disconnect(m_form->At(i), nullptr, this, nullptr);
    for (PaneLayers::Layer& l : m_panes->layers) {
        PaneLayers::End(l);
        delete l.paneView;
        l.paneView = nullptr;
    }
    delete m_panes->overlay;
    m_panes->overlay = nullptr;
}

void CVantorView::ConnectRoutes() {
    // Each up-down reaches the handler through its buddy's id, with the
    // position it wrote.
    for (const steps::StepRow& r : steps::Rows()) {
        const int buddyId = r.buddy;
        connect(m_form->UpDown(r.spin), &UpDownControl::positionWritten, this,
                [this, buddyId](int pos) { Dispatch(buddyId, pos); });
    }
    for (int id : kCommandButtons)
        connect(m_form->AnyButton(id), &QAbstractButton::clicked, this, [this, id] { Dispatch(id); });
}

int CVantorView::StepControlOfBuddy(int buddyId) const {
    const steps::StepRow* r = steps::RowOfBuddy(buddyId);
    return r ? r->spin : 0;
}

void CVantorView::Dispatch(int controlId, int position) {
    switch (controlId) {
    case ctl::StartStop: OnStartStop(); return;
    case ctl::SetFormat: ChooseFormat(); return;
    case ctl::SoundOnOff: m_state.OnSoundOnOff(); return;
    case ctl::RefreshView: m_state.OnRefreshView(); return;
    case ctl::DcCoupling: m_state.OnDcCoupling(); return;
    case ctl::AcCoupling: m_state.OnAcCoupling(); return;
    case ctl::Lch: m_state.OnLch(); return;
    case ctl::Rch: m_state.OnRch(); return;
    case ctl::SingleSweep: m_state.OnSingleSweep(); return;
    case ctl::TriggerEnable: m_state.OnTriggerEnable(); return;
    default:
        if (const int spin = StepControlOfBuddy(controlId)) m_state.OnStepControl(spin, position);
    }
}


void CVantorView::ChooseFormat() {
    // Devices that could not be opened (no sound server yet) are tried
    // again, so a server started after the program just works.
    if (!Model().m_started && !m_soundDevicesOpen) RetryOpeningSoundDevices();
    m_state.OnSetFormat();
}

void CVantorView::DisplayTick() {
    const bool draws = Model().m_running == 1 && Model().m_drawEnabled == 1;
    m_state.OnDisplayTick();
    if (draws) ++m_ticksDrawn;
}

void CVantorView::OnInitialUpdate() {
    UpdateData(false);
    emit frameFitRequested();
    EnableControl(ctl::StartStop, false);
    EnableControl(ctl::RefreshView, false);
    EnableControl(ctl::SingleSweep, false);
    for (const steps::StepRow& r : steps::Rows()) {
        UpDownControl* spin = m_form->UpDown(r.spin);
        spin->SetRange(r.lower, r.upper);
        spin->SetPos(r.start);
        Model().m_stepReady[steps::RowIndex(r)] = true;
    }
    Engine().NotifyEvent().Create();
    OpenSoundDevices();
    m_loop.m_streamsStarted = 0;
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
    m_startStopButton = m_form->Button(ctl::StartStop);
    m_controlsAttached = true;
}

// ---- The state's port (ScopePort) --------------------------------------------

PaneSurface* CVantorView::OpenPane(int paneId) {
    PaneLayers::Layer* l = m_panes->Find(paneId);
    if (!l) return nullptr;
    PaneLayers::End(*l);  // a pane left open is closed first
    // The panes are drawn at the screen's pixel density; when it changes
    // (another screen, another scale), the images follow and the overlay
    // shows all of the new drawing.
    if (m_panes->ratio != l->Ratio()) {
        l->MakeImages(m_panes->ratio);
        m_panes->overlay->update();
    }
    // The drawing goes into the back image, cleared first: see-through
    // beside the pane, white inside it (each byte written once); the clip
    // (the whole image) keeps Qt on its direct pixel path for thin lines.
    QImage& back = l->Back();
    InkRecord& ink = l->ink[1 - l->front];
    const QPoint pane = l->paneRect.topLeft() - l->reach.topLeft();
    ClearLayer(back, QRect(pane, l->paneRect.size()), ink);
    ink.Clear();
    l->painter.begin(&back);
    l->painter.setClipRect(QRect(QPoint(), l->reach.size()));
    l->painter.translate(pane);
    l->surface.emplace(l->painter, m_panes->surfaceCache);
    l->surface->RecordInk(&ink);
    l->surface->SetMapping(Mapping::Screen(Model().m_signal.m_paneExtentX, Model().m_signal.m_paneExtentY));
    return &*l->surface;
}

void CVantorView::ClosePane(PaneSurface* surface) {
    PaneLayers::Layer* l = m_panes->FindSurface(surface);
    if (!l) return;
    PaneLayers::End(*l);
    // Beside the pane only what changed is shown again (through the
    // overlay, which repaints the controls under it); the pane's own widget
    // shows the new drawing over what it covers before and after it.
    // What the widget covered is left out of the comparison; should it
    // cover less from now on, the overlay shows all it gave up again.
    PaneLayers::PaneView* paneView = l->paneView;
    const bool shown = !paneView->isHidden();
    const bool coveredRow = l->coversRow;
    const QRect changed = PaneLayers::ChangedBeside(*l, shown && coveredRow);
    l->front = 1 - l->front;
    l->coversRow = PaneLayers::CoversRowBelow(*l);
    if (!changed.isEmpty()) m_panes->overlay->update(changed);
    if (l->coversRow != coveredRow) {
        m_panes->overlay->update(paneView->geometry());
        paneView->Fit(l->paneRect, l->coversRow);
    }
    if (!shown)
        paneView->show();
    else
        paneView->update();
}

int CVantorView::SpinPos(int spinId) {
    UpDownControl* spin = m_form->UpDown(spinId);
    return spin ? spin->GetPos() : -1;
}

bool CVantorView::UpdateData(bool save) {
    if (!m_controlsAttached) AttachControls();
    return ExchangeData(*m_form, m_exchange, save, m_messageSink);
}

void CVantorView::SetText(int id, const QString& text) {
    if (QString* field = m_texts.TextOf(id)) *field = text;
}

void CVantorView::ShowFields(std::span<const int> ids) {
    ExchangeItem items[4];
    size_t n = 0;
    for (const ExchangeItem& item : m_exchange)
        if (n < std::size(items) && std::find(ids.begin(), ids.end(), item.id) != ids.end()) items[n++] = item;
    ExchangeData(*m_form, std::span<const ExchangeItem>(items, n), false, m_messageSink);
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
    // The panes' own widgets are opaque, so Qt leaves their areas out of the
    // form's paint region: they count as painted with it.
    QRegion painted = event->region();
    for (const PaneLayers::Layer& l : m_panes->layers)
        if (l.paneView->isVisible()) painted += l.paneView->geometry();
    const bool wholeForm = (QRegion(rect()) - painted).isEmpty();
    if (m_formInvalidated || wholeForm) {
        m_formInvalidated = false;
        Model().m_firstTickDone = 0;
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

bool CVantorView::event(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::ScreenChangeInternal || type == QEvent::ParentChange || type == QEvent::Show)
        m_panes->ratio = devicePixelRatioF();
    return QWidget::event(event);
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
