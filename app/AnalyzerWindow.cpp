#include "app/AnalyzerWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QValidator>
#include <QMenuBar>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "app/AnalyzerViews.h"
#include "analyzer/AnalyzerExport.h"
#include "platform/QPainterSurface.h"

namespace analyzer {

namespace {

constexpr double kTimePerDiv[] = {10e-6, 20e-6, 50e-6, 100e-6, 200e-6, 500e-6, 1e-3, 2e-3, 5e-3, 10e-3,
                                  20e-3, 50e-3, 100e-3, 200e-3, 500e-3, 1.0};
constexpr double kUnitsPerDiv[] = {100e-6, 200e-6, 500e-6, 1e-3, 2e-3, 5e-3, 10e-3, 20e-3, 50e-3,
                                   0.1,    0.2,    0.5,    1,    2,    5,    10};
constexpr int kFftSizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr double kOverlaps[] = {0.0, 0.5, 0.75};
constexpr int kTickMs = 50;
constexpr int kTableEvery = 4;  // ticks per refresh of the measurements table

// What the mouse drags on the scope.
enum Drag { kNone = -1, kTriggerLevel = 0, kCursorT0, kCursorT1, kCursorV0, kCursorV1 };

struct MeasurementRow {
    const char* name;
    const char* tip;
};
const MeasurementRow kMeasurementRows[] = {
    {"Frequency", "Frequency from the signal's crossings of its mean, over the last second"},
    {"Period", "One period of that frequency"},
    {"Peak-to-peak", "Maximum minus minimum over the last second"},
    {"RMS (AC+DC)", "Root mean square over whole periods, the mean included"},
    {"RMS (AC)", "Root mean square over whole periods, the mean taken away"},
    {"Mean", "The mean (DC) level over whole periods"},
    {"Minimum", "The lowest sample over the last second"},
    {"Maximum", "The highest sample over the last second"},
    {"Crest factor", "Peak over RMS (AC+DC)"},
    {"Clipping", "Whether samples reach full scale"},
    {"Spectrum peak", "Frequency of the spectrum's highest peak"},
    {"Fundamental", "Frequency of the fundamental the distortion figures refer to"},
    {"Fundamental level", "Level of the fundamental, as a sine's RMS in dB"},
    {"THD", "Total harmonic distortion relative to the fundamental"},
    {"THD+N", "Distortion and noise relative to the fundamental"},
    {"SNR", "Fundamental relative to the noise, harmonics left out"},
    {"SINAD", "Everything relative to noise and distortion"},
};
constexpr int kClippingRow = 9;

QString Dash() { return QStringLiteral("\u2014"); }

QString Opt(const std::optional<double>& v, const QString& unit, int digits = 4) {
    return v ? SiText(*v, unit, digits) : Dash();
}

// Takes `now` as the kept value; answers whether it differed.
template <class T>
bool Keep(T& kept, T now) {
    if (kept == now) return false;
    kept = std::move(now);
    return true;
}

QString Db(const std::optional<double>& v) { return v ? QString::number(*v, 'f', 1) + QStringLiteral(" dB") : Dash(); }

// A number typed beyond the range is let into the field (the base classes
// drop the keystroke, so "1.5" in a field up to 1 would be taken as "1."):
// the field guard then refuses it on Enter and marks the field.
template <class Base>
QValidator::State LenientValidate(const Base& box, QValidator::State state, const QString& input) {
    if (state != QValidator::Invalid) return state;
    QString bare = input;
    if (!box.prefix().isEmpty() && bare.startsWith(box.prefix())) bare.remove(0, box.prefix().size());
    if (!box.suffix().isEmpty() && bare.endsWith(box.suffix())) bare.chop(box.suffix().size());
    bool ok = false;
    box.locale().toDouble(bare.trimmed(), &ok);
    return ok ? QValidator::Intermediate : state;
}

class DoubleField : public QDoubleSpinBox {
public:
    QValidator::State validate(QString& input, int& pos) const override {
        return LenientValidate(*this, QDoubleSpinBox::validate(input, pos), input);
    }
};

class IntField : public QSpinBox {
public:
    QValidator::State validate(QString& input, int& pos) const override {
        return LenientValidate(*this, QSpinBox::validate(input, pos), input);
    }
};

// Sets a field only when its value differs: setting it rewrites its text,
// and a field the user is typing into keeps what was typed.
template <class Box, class V>
void SetValue(Box* box, V value) {
    if (box->value() != value) box->setValue(value);
}

// Full-scale units -> the unit a channel is shown in.
double ShownScale(const WindowSettings& s, int c) {
    return s.voltsAtFullScale[c] > 0 ? s.voltsAtFullScale[c] * s.probeFactor[c] : 1.0;
}

bool Acceptable(QAbstractSpinBox* box) {
    QString text = box->text();
    int pos = 0;
    return box->validate(text, pos) == QValidator::Acceptable;
}

}  // namespace

// Number fields and lists in the settings panel. A number field applies
// what is typed on Enter or on leaving it (not per keystroke, which would
// reformat half-typed numbers); Enter on a number out of range is refused:
// the field keeps the text and is marked until it holds a number in range.
// A field or list takes the mouse wheel only while it has the keyboard
// focus, so the wheel over the panel scrolls the panel.
class FieldGuard : public QObject {
public:
    explicit FieldGuard(QObject* parent) : QObject(parent) {}

    void Watch(QAbstractSpinBox* box) {
        box->setKeyboardTracking(false);
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(this);
        connect(box, &QAbstractSpinBox::editingFinished, this, [box] { Mark(box, !Acceptable(box)); });
        if (auto* edit = box->findChild<QLineEdit*>())
            connect(edit, &QLineEdit::textEdited, this, [box] {
                if (box->property(kInvalid).toBool() && Acceptable(box)) Mark(box, false);
            });
    }
    void Watch(QComboBox* combo) {
        combo->setFocusPolicy(Qt::StrongFocus);
        combo->installEventFilter(this);
    }

    static constexpr const char* kInvalid = "invalidInput";

    static void Mark(QAbstractSpinBox* box, bool invalid) {
        if (box->property(kInvalid).toBool() == invalid) return;
        box->setProperty(kInvalid, invalid);
        QPalette pal = box->palette();
        if (invalid) {
            pal.setColor(QPalette::Base, QColor(255, 200, 200));
            pal.setColor(QPalette::Text, QColor(120, 0, 0));
        } else {
            pal = QPalette();
        }
        box->setPalette(pal);
        if (invalid) {
            QString range;
            if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
                range = QStringLiteral("%1 to %2").arg(d->minimum()).arg(d->maximum());
            else if (auto* i = qobject_cast<QSpinBox*>(box))
                range = QStringLiteral("%1 to %2").arg(i->minimum()).arg(i->maximum());
            box->setToolTip(QStringLiteral("Not applied: enter a number from %1").arg(range));
        } else {
            box->setToolTip(box->property("normalToolTip").toString());
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        if (event->type() == QEvent::Wheel && !widget->hasFocus()) {
            event->ignore();  // on to the scroll area
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* box = qobject_cast<QAbstractSpinBox*>(watched);
            if (box && (key == Qt::Key_Return || key == Qt::Key_Enter) && !Acceptable(box)) {
                Mark(box, true);
                return true;  // refused: the text stays for the user to mend
            }
        }
        return false;
    }
};

std::span<const double> TimePerDivTable() { return kTimePerDiv; }
std::span<const double> UnitsPerDivTable() { return kUnitsPerDiv; }

// ---- Settings ----------------------------------------------------------------

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Every remembered setting once: its key and, for numbers, the range a stored
// value must lie in. Load and Save both walk this list, so a new setting
// cannot be saved under one key and read under another.
template <class Settings, class Visit>
void ForEachStoredField(Settings& w, Visit&& v) {
    const int nt = int(std::size(kTimePerDiv)) - 1, nu = int(std::size(kUnitsPerDiv)) - 1;
    v("showLeft", w.show[0]);
    v("showRight", w.show[1]);
    v("timeIndex", w.timeIndex, 0, nt);
    v("unitsIndexLeft", w.unitsIndex[0], 0, nu);
    v("unitsIndexRight", w.unitsIndex[1], 0, nu);
    v("positionLeft", w.position[0], -4.0, 4.0);
    v("positionRight", w.position[1], -4.0, 4.0);
    v("triggerSource", w.triggerSource, 0, 1);
    v("triggerEdge", w.triggerEdge, 0, 1);
    v("triggerMode", w.triggerMode, 0, 2);
    v("triggerLevel", w.triggerLevel, -1.0, 1.0);
    v("preTrigger", w.preTriggerPercent, 0.0, 100.0);
    v("timeCursors", w.timeCursors);
    v("levelCursors", w.levelCursors);
    v("cursorT0", w.cursorT[0], -100.0, 100.0);
    v("cursorT1", w.cursorT[1], -100.0, 100.0);
    v("cursorV0", w.cursorV[0], -1e6, 1e6);
    v("cursorV1", w.cursorV[1], -1e6, 1e6);
    v("showScope", w.showScope);
    v("showSpectrum", w.showSpectrum);
    v("showTable", w.showTable);
    v("fftSize", w.fftSize, frequency::kMinFftSize, frequency::kMaxFftSize);
    v("window", w.window, 0, int(frequency::WindowKind::FlatTop));
    v("overlap", w.overlapIndex, 0, int(std::size(kOverlaps)) - 1);
    v("dbScale", w.db);
    v("densityScale", w.density);
    v("logFrequency", w.logFrequency);
    v("averaging", w.averaging, 0, 2);
    v("averageCount", w.averageCount, 1, frequency::kMaxAverageCount);
    v("timeConstant", w.timeConstantS, 0.05, 60.0);
    v("peakHold", w.peakHold);
    v("voltsAtFullScaleLeft", w.voltsAtFullScale[0], 0.0, 1e4);
    v("voltsAtFullScaleRight", w.voltsAtFullScale[1], 0.0, 1e4);
    v("probeLeft", w.probeFactor[0], 0.001, 1e4);
    v("probeRight", w.probeFactor[1], 0.001, 1e4);
}

}  // namespace

void WindowSettings::Load(QSettings& s) {
    // A missing key, one that does not read as its kind, and one out of its
    // range keep the default: a value at the range's end would be a setting
    // nobody chose.
    WindowSettings loaded;
    s.beginGroup(QStringLiteral("Analyzer"));
    ForEachStoredField(loaded, Overloaded{
        [&](const char* key, bool& field) {
            const QVariant stored = s.value(QLatin1String(key));
            if (stored.typeId() == QMetaType::Bool) {
                field = stored.toBool();
                return;
            }
            const QString text = stored.toString().trimmed().toLower();
            if (text == QLatin1String("true") || text == QLatin1String("1")) field = true;
            else if (text == QLatin1String("false") || text == QLatin1String("0")) field = false;
        },
        [&](const char* key, int& field, int lo, int hi) {
            bool ok = false;
            const int v = s.value(QLatin1String(key), field).toString().trimmed().toInt(&ok);
            if (ok && v >= lo && v <= hi) field = v;
        },
        [&](const char* key, double& field, double lo, double hi) {
            bool ok = false;
            const double v = s.value(QLatin1String(key), field).toString().trimmed().toDouble(&ok);
            if (ok && std::isfinite(v) && v >= lo && v <= hi) field = v;
        },
    });
    s.endGroup();
    if (!frequency::IsValidFftSize(loaded.fftSize)) loaded.fftSize = WindowSettings{}.fftSize;
    *this = loaded;
}

void WindowSettings::Save(QSettings& s) const {
    s.beginGroup(QStringLiteral("Analyzer"));
    ForEachStoredField(*this, [&](const char* key, const auto& field, auto...) {
        s.setValue(QLatin1String(key), field);
    });
    s.endGroup();
}

// ---- PlotWidget -----------------------------------------------------------------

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
    if (m_mouse) m_mouse(0, e->position() * m_ratio);
}
void PlotWidget::mouseMoveEvent(QMouseEvent* e) {
    if (m_mouse) m_mouse(1, e->position() * m_ratio);
}
void PlotWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (m_mouse) m_mouse(2, e->position() * m_ratio);
}
void PlotWidget::keyPressEvent(QKeyEvent* e) {
    if (!m_key || !m_key(e->key())) QWidget::keyPressEvent(e);
}
void PlotWidget::leaveEvent(QEvent*) {
    if (m_mouse) m_mouse(3, QPointF(-1, -1));
}

// ---- AnalyzerWindow ------------------------------------------------------------

AnalyzerWindow::AnalyzerWindow(AnalyzerModel& model, std::unique_ptr<QSettings> settings, QWidget* parent)
    : QMainWindow(parent), m_model(model), m_store(std::move(settings)) {
    setWindowTitle(QStringLiteral("Analyzer"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (!m_store) m_store = std::make_unique<QSettings>();
    m_settings.Load(*m_store);
    m_askFile = [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), suggested,
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };

    m_scopeView = new PlotWidget(
        [this](int w, int h, double dpr) {
            FillScopePlot(w, h, dpr);
            ++m_plotsDrawn;
            return Keep(m_scopeStill, ScopeStillOf(m_scopePlot));
        },
        [this](PaneSurface& dc) { DrawScopeStill(dc, m_scopeStill); },
        [this](PaneSurface& dc) { DrawScopeMoving(dc, m_scopePlot); },
        [this](int kind, QPointF pos) { ScopeMouse(kind, pos); });
    m_scopeView->SetKeyHandler([this](int key) { return ScopeKey(key); });
    m_scopeView->setFocusPolicy(Qt::StrongFocus);
    m_scopeView->setMinimumSize(240, 140);  // the smallest size the labels are laid out for
    m_scopeView->setToolTip(QStringLiteral("Drag the trigger marker or a cursor; with the focus, the arrow keys move "
                                           "the last one dragged and Space picks another"));
    m_spectrumView = new PlotWidget(
        [this](int w, int h, double dpr) {
            FillSpectrumPlot(w, h, dpr);
            ++m_plotsDrawn;
            return Keep(m_spectrumStill, SpectrumStillOf(m_spectrumPlot));
        },
        [this](PaneSurface& dc) { DrawSpectrumStill(dc, m_spectrumStill); },
        [this](PaneSurface& dc) { DrawSpectrumMoving(dc, m_spectrumPlot); },
        [this](int kind, QPointF pos) { SpectrumMouse(kind, pos); });
    m_spectrumView->setMinimumSize(240, 140);  // the smallest size the labels are laid out for
    m_spectrumView->setToolTip(QStringLiteral("Move the mouse over the spectrum to read each channel's level"));
    m_table = new QTableWidget(int(std::size(kMeasurementRows)), 2);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Left"), QStringLiteral("Right")});
    for (int r = 0; r < m_table->rowCount(); ++r) {
        auto* head = new QTableWidgetItem(QString::fromLatin1(kMeasurementRows[r].name));
        head->setToolTip(QString::fromLatin1(kMeasurementRows[r].tip));
        m_table->setVerticalHeaderItem(r, head);
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem(Dash());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, c, item);
        }
    }
    // Columns wide enough for the longest value a cell shows, widened by
    // dragging their edges; the table does not shrink below them, so no
    // value is cut.
    {
        const QFontMetrics fm(m_table->font());
        int widest = fm.horizontalAdvance(QStringLiteral("Right"));
        for (const QString& t : {QStringLiteral("-888.888 mV"), QStringLiteral("88.8888 kHz"), QStringLiteral("-888.8 dBFS"),
                                 QStringLiteral("888.888 \u00b5s"), QStringLiteral("CLIPPING")})
            widest = std::max(widest, fm.horizontalAdvance(t));
        const int column = widest + 2 * m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 12;
        QHeaderView* h = m_table->horizontalHeader();
        h->setSectionResizeMode(QHeaderView::Interactive);
        h->setStretchLastSection(false);
        h->setMinimumSectionSize(column);
        for (int c = 0; c < 2; ++c) m_table->setColumnWidth(c, column);
        m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Whole at the window's default size; in a narrower window the table
        // scrolls sideways rather than cutting a value.
        m_tableWidth = m_table->verticalHeader()->sizeHint().width() + 2 * column + 2 * m_table->frameWidth() +
                       m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_table);
        m_table->setMinimumWidth(m_tableWidth - column);  // one column whole at the least
        m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    m_table->setWordWrap(false);
    m_table->setToolTip(QStringLiteral("Measurements of the last second; hover a row's name for what it means"));

    auto* plots = new QSplitter(Qt::Vertical);
    plots->addWidget(m_scopeView);
    plots->addWidget(m_spectrumView);
    auto* central = new QSplitter(Qt::Horizontal);
    central->addWidget(plots);
    central->addWidget(m_table);
    // The plots take what the table (as wide as its values) leaves.
    central->setStretchFactor(0, 1);
    central->setStretchFactor(1, 0);
    central->setSizes({100000, m_tableWidth});

    auto* outer = new QWidget;
    auto* layout = new QHBoxLayout(outer);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(central, 1);
    auto* panel = new QScrollArea;
    panel->setWidgetResizable(true);
    panel->setFrameShape(QFrame::NoFrame);
    auto* panelWidget = new QWidget;
    panel->setWidget(panelWidget);
    layout->addWidget(panel);
    setCentralWidget(outer);

    m_stateLabel = new QLabel;
    m_stateLabel->setObjectName(QStringLiteral("runState"));
    BuildControls();
    // As wide as the controls need, with room for the scroll bar that shows
    // when they are taller than the window: nothing cut at either edge.
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setMinimumWidth(panelWidget->minimumSizeHint().width() +
                           panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, panel) + 2);
    panel->setMaximumWidth(std::max(300, panel->minimumWidth()));
    BuildMenus();

    m_updatingControls = true;
    ControlsFromSettings();
    m_updatingControls = false;
    ApplyToModel(m_settings, true);

    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &AnalyzerWindow::Tick);
    resize(1100, 720);
}

AnalyzerWindow::~AnalyzerWindow() { m_settings.Save(*m_store); }

void AnalyzerWindow::BuildControls() {
    auto* panel = static_cast<QScrollArea*>(centralWidget()->layout()->itemAt(1)->widget())->widget();
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(2, 2, 2, 2);
    auto combo = [](std::initializer_list<QString> items) {
        auto* c = new QComboBox;
        for (const QString& s : items) c->addItem(s);
        return c;
    };

    // Run state and run control.
    {
        auto* box = new QGroupBox(QStringLiteral("Acquisition"));
        auto* f = new QFormLayout(box);
        f->addRow(QStringLiteral("State:"), m_stateLabel);
        auto* buttons = new QHBoxLayout;
        m_runStop = new QPushButton(QStringLiteral("Stop"));
        m_single = new QPushButton(QStringLiteral("Single"));
        buttons->addWidget(m_runStop);
        buttons->addWidget(m_single);
        f->addRow(buttons);
        v->addWidget(box);
        connect(m_runStop, &QPushButton::clicked, this, [this] { SetPaused(!m_paused); });
        connect(m_single, &QPushButton::clicked, this, [this] { ArmSingle(); });
    }
    // Scope.
    {
        auto* box = new QGroupBox(QStringLiteral("Scope"));
        auto* f = new QFormLayout(box);
        m_time = new QComboBox;
        for (double t : kTimePerDiv) m_time->addItem(SiText(t, QStringLiteral("s"), 3) + QStringLiteral("/div"));
        f->addRow(QStringLiteral("Time:"), m_time);
        for (int c = 0; c < 2; ++c) {
            m_show[c] = new QCheckBox(c ? QStringLiteral("Right") : QStringLiteral("Left"));
            m_units[c] = new QComboBox;
            m_position[c] = new DoubleField;
            m_position[c]->setRange(-4, 4);
            m_position[c]->setSingleStep(0.1);
            m_position[c]->setSuffix(QStringLiteral(" div"));
            f->addRow(m_show[c], m_units[c]);
            f->addRow(QStringLiteral("Position:"), m_position[c]);
        }
        m_timeCursors = new QCheckBox(QStringLiteral("Time cursors"));
        m_levelCursors = new QCheckBox(QStringLiteral("Level cursors"));
        f->addRow(m_timeCursors);
        f->addRow(m_levelCursors);
        v->addWidget(box);
    }
    // Trigger.
    {
        auto* box = new QGroupBox(QStringLiteral("Trigger"));
        auto* f = new QFormLayout(box);
        m_trigMode = combo({QStringLiteral("Auto"), QStringLiteral("Normal"), QStringLiteral("Single")});
        m_trigSource = combo({QStringLiteral("Left"), QStringLiteral("Right")});
        m_trigEdge = combo({QStringLiteral("Rising"), QStringLiteral("Falling")});
        m_trigLevel = new DoubleField;
        m_trigLevel->setRange(-1, 1);
        m_trigLevel->setDecimals(3);
        m_trigLevel->setSingleStep(0.01);
        m_trigLevel->setSuffix(QStringLiteral(" FS"));
        m_preTrigger = new IntField;
        m_preTrigger->setRange(0, 100);
        m_preTrigger->setSuffix(QStringLiteral(" %"));
        f->addRow(QStringLiteral("Mode:"), m_trigMode);
        f->addRow(QStringLiteral("Source:"), m_trigSource);
        f->addRow(QStringLiteral("Edge:"), m_trigEdge);
        f->addRow(QStringLiteral("Level:"), m_trigLevel);
        f->addRow(QStringLiteral("Pre-trigger:"), m_preTrigger);
        v->addWidget(box);
    }
    // Spectrum.
    {
        auto* box = new QGroupBox(QStringLiteral("Spectrum"));
        auto* f = new QFormLayout(box);
        m_fftSize = new QComboBox;
        for (int n : kFftSizes) m_fftSize->addItem(QString::number(n));
        m_window = new QComboBox;
        for (int w = 0; w <= int(frequency::WindowKind::FlatTop); ++w) {
            // The option's name ("blackman-harris") written as the other
            // choices are: "Blackman-Harris".
            const std::string_view name = frequency::WindowName(frequency::WindowKind(w));
            QString shown = QString::fromUtf8(name.data(), qsizetype(name.size()));
            for (int i = 0; i < shown.size(); ++i)
                if (i == 0 || shown[i - 1] == QLatin1Char('-')) shown[i] = shown[i].toUpper();
            m_window->addItem(shown);
        }
        m_overlap = combo({QStringLiteral("0 %"), QStringLiteral("50 %"), QStringLiteral("75 %")});
        m_scale = combo({QStringLiteral("dB"), QStringLiteral("Linear"), QStringLiteral("dB/Hz (density)")});
        m_axis = combo({QStringLiteral("Logarithmic"), QStringLiteral("Linear")});
        m_averaging = combo({QStringLiteral("Off"), QStringLiteral("Exponential"), QStringLiteral("Over N")});
        m_averageCount = new IntField;
        m_averageCount->setRange(1, frequency::kMaxAverageCount);
        m_timeConstant = new DoubleField;
        m_timeConstant->setRange(0.05, 60);
        m_timeConstant->setSuffix(QStringLiteral(" s"));
        m_peakHold = new QCheckBox(QStringLiteral("Peak hold"));
        auto* reset = new QPushButton(QStringLiteral("Reset"));
        reset->setToolTip(QStringLiteral("Start the peak hold afresh"));
        auto* hold = new QHBoxLayout;
        hold->addWidget(m_peakHold);
        hold->addWidget(reset);
        f->addRow(QStringLiteral("Size:"), m_fftSize);
        f->addRow(QStringLiteral("Window:"), m_window);
        f->addRow(QStringLiteral("Overlap:"), m_overlap);
        f->addRow(QStringLiteral("Scale:"), m_scale);
        f->addRow(QStringLiteral("Frequency:"), m_axis);
        f->addRow(QStringLiteral("Averaging:"), m_averaging);
        f->addRow(QStringLiteral("N:"), m_averageCount);
        f->addRow(QStringLiteral("Time constant:"), m_timeConstant);
        f->addRow(hold);
        v->addWidget(box);
        connect(reset, &QPushButton::clicked, this, [this] {
            m_model.ResetPeakHold();
            m_spectrumView->Invalidate();
        });
    }
    // Calibration.
    {
        auto* box = new QGroupBox(QStringLiteral("Calibration"));
        auto* f = new QFormLayout(box);
        for (int c = 0; c < 2; ++c) {
            m_vfs[c] = new DoubleField;
            m_vfs[c]->setRange(0, 10000);
            m_vfs[c]->setDecimals(4);
            m_vfs[c]->setSpecialValueText(QStringLiteral("none (FS)"));
            m_vfs[c]->setSuffix(QStringLiteral(" V"));
            m_probe[c] = new DoubleField;
            m_probe[c]->setRange(0.001, 10000);
            m_probe[c]->setDecimals(3);
            m_probe[c]->setPrefix(QStringLiteral("\u00d7 "));
            f->addRow(c ? QStringLiteral("Right full scale:") : QStringLiteral("Left full scale:"), m_vfs[c]);
            f->addRow(QStringLiteral("Probe:"), m_probe[c]);
        }
        v->addWidget(box);
    }
    v->addStretch(1);

    // Every control ends in one place.
    auto changed = [this] {
        if (!m_updatingControls) SettingsFromControls();
    };
    for (QComboBox* c : {m_time, m_units[0], m_units[1], m_trigMode, m_trigSource, m_trigEdge, m_fftSize, m_window,
                         m_overlap, m_scale, m_axis, m_averaging})
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* c : {m_show[0], m_show[1], m_timeCursors, m_levelCursors, m_peakHold})
        connect(c, &QCheckBox::toggled, this, changed);
    for (QDoubleSpinBox* s : {m_position[0], m_position[1], m_trigLevel, m_timeConstant, m_vfs[0], m_vfs[1],
                              m_probe[0], m_probe[1]})
        connect(s, &QDoubleSpinBox::valueChanged, this, changed);
    for (QSpinBox* s : {m_preTrigger, m_averageCount}) connect(s, &QSpinBox::valueChanged, this, changed);

    // Names for tests and style sheets.
    const std::pair<QWidget*, const char*> names[] = {
        {m_position[0], "positionLeft"}, {m_position[1], "positionRight"}, {m_trigLevel, "triggerLevel"},
        {m_timeConstant, "timeConstant"}, {m_vfs[0], "voltsLeft"},       {m_vfs[1], "voltsRight"},
        {m_probe[0], "probeLeft"},       {m_probe[1], "probeRight"},     {m_preTrigger, "preTrigger"},
        {m_averageCount, "averageCount"}, {m_trigSource, "triggerSource"}, {m_time, "timePerDiv"},
    };
    for (const auto& [w, name] : names) w->setObjectName(QLatin1String(name));

    // What each control does, shown on hovering it.
    const std::pair<QWidget*, const char*> tips[] = {
        {m_runStop, "Stop the display on the current picture, or run it again"},
        {m_single, "Show the next triggered trace, then stop"},
        {m_time, "Time per horizontal division of the scope"},
        {m_show[0], "Show the left channel"},
        {m_show[1], "Show the right channel"},
        {m_units[0], "Level per vertical division of the left channel"},
        {m_units[1], "Level per vertical division of the right channel"},
        {m_position[0], "Divisions the left channel's zero line sits above the centre"},
        {m_position[1], "Divisions the right channel's zero line sits above the centre"},
        {m_timeCursors, "Two vertical cursors; the time between them is shown above the scope"},
        {m_levelCursors, "Two horizontal cursors on the trigger source's channel; the level between them is shown above the scope"},
        {m_trigMode, "Auto: a trace even without a trigger; Normal: only triggered traces; Single: one triggered trace"},
        {m_trigSource, "The channel whose edges trigger the scope"},
        {m_trigEdge, "Trigger on a rising or a falling edge through the level"},
        {m_trigLevel, "Trigger level, in the source channel's unit; Enter applies it"},
        {m_preTrigger, "Part of the trace shown before the trigger point"},
        {m_fftSize, "Samples per transform: more gives finer frequency steps and slower updates"},
        {m_window, "Window applied before the transform"},
        {m_overlap, "How much consecutive transforms overlap"},
        {m_scale, "Level scale of the spectrum: dB or linear amplitude"},
        {m_axis, "Frequency axis: logarithmic or linear"},
        {m_averaging, "Averaging of consecutive spectra"},
        {m_averageCount, "Number of spectra averaged"},
        {m_timeConstant, "Time constant of the exponential average"},
        {m_peakHold, "Keep the highest level each frequency has reached"},
        {m_vfs[0], "Volts at the left input's full scale; none shows full-scale units (FS)"},
        {m_vfs[1], "Volts at the right input's full scale; none shows full-scale units (FS)"},
        {m_probe[0], "Probe or divider factor of the left input"},
        {m_probe[1], "Probe or divider factor of the right input"},
    };
    for (const auto& [w, tip] : tips) {
        w->setToolTip(QLatin1String(tip));
        w->setProperty("normalToolTip", QLatin1String(tip));
    }

    auto* guard = new FieldGuard(this);
    for (QAbstractSpinBox* s : std::initializer_list<QAbstractSpinBox*>{
             m_position[0], m_position[1], m_trigLevel, m_timeConstant, m_vfs[0], m_vfs[1], m_probe[0], m_probe[1],
             m_preTrigger, m_averageCount})
        guard->Watch(s);
    for (QComboBox* c : {m_time, m_units[0], m_units[1], m_trigMode, m_trigSource, m_trigEdge, m_fftSize, m_window,
                         m_overlap, m_scale, m_axis, m_averaging})
        guard->Watch(c);
}

void AnalyzerWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Export &Spectrum as CSV..."), this, [this] { ExportWithDialog(true); });
    file->addAction(QStringLiteral("Export &Measurements as CSV..."), this, [this] { ExportWithDialog(false); });
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), QKeySequence::Close, this, &QWidget::close);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewScope = view->addAction(QStringLiteral("&Scope"));
    m_viewSpectrum = view->addAction(QStringLiteral("S&pectrum"));
    m_viewTable = view->addAction(QStringLiteral("&Measurements"));
    view->addSeparator();
    view->addAction(QStringLiteral("Spectrogram, &Bands && Meters..."), this, [this] {
        auto* views = findChild<AnalyzerViewsWindow*>();  // one, made on first use (app/AnalyzerViews.h)
        if (!views) views = new AnalyzerViewsWindow(m_model, this);
        views->show();
        views->raise();
    });
    for (QAction* a : {m_viewScope, m_viewSpectrum, m_viewTable}) {
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [this] {
            if (!m_updatingControls) SettingsFromControls();
        });
    }
    QMenu* spectrum = menuBar()->addMenu(QStringLiteral("&Spectrum"));
    spectrum->addAction(QStringLiteral("Reset &Peak Hold"), this, [this] {
        m_model.ResetPeakHold();
        m_spectrumView->Invalidate();
    });
    spectrum->addAction(QStringLiteral("Reset &Average"), this, [this] {
        m_model.ResetAverage();
        m_tableTotal = kNoTable;
        m_spectrumView->Invalidate();
    });
}

void AnalyzerWindow::ControlsFromSettings() {
    const WindowSettings& s = m_settings;
    m_time->setCurrentIndex(s.timeIndex);
    for (int c = 0; c < 2; ++c) {
        m_show[c]->setChecked(s.show[c]);
        const bool volts = s.voltsAtFullScale[c] > 0;
        const QString unit = volts ? QStringLiteral("V") : QStringLiteral("FS");
        m_units[c]->clear();
        for (double u : kUnitsPerDiv) m_units[c]->addItem(SiText(u, unit, 3) + QStringLiteral("/div"));
        m_units[c]->setCurrentIndex(s.unitsIndex[c]);
        SetValue(m_position[c], s.position[c]);
        SetValue(m_vfs[c], s.voltsAtFullScale[c]);
        SetValue(m_probe[c], s.probeFactor[c]);
    }
    m_trigMode->setCurrentIndex(s.triggerMode);
    m_trigSource->setCurrentIndex(s.triggerSource);
    m_trigEdge->setCurrentIndex(s.triggerEdge);
    {
        const int src = std::clamp(s.triggerSource, 0, 1);
        const double scale = ShownScale(s, src);
        const QString suffix = s.voltsAtFullScale[src] > 0 ? QStringLiteral(" V") : QStringLiteral(" FS");
        if (m_trigLevel->suffix() != suffix || m_trigLevel->maximum() != scale) {
            m_trigLevel->setSuffix(suffix);
            m_trigLevel->setRange(-scale, scale);
            m_trigLevel->setDecimals(scale >= 10 ? 2 : 3);
            m_trigLevel->setSingleStep(scale / 100);
        }
        SetValue(m_trigLevel, s.triggerLevel * scale);
        m_trigLevelShown = m_trigLevel->value();
    }
    SetValue(m_preTrigger, int(std::lround(s.preTriggerPercent)));
    m_timeCursors->setChecked(s.timeCursors);
    m_levelCursors->setChecked(s.levelCursors);
    for (int i = 0; i < int(std::size(kFftSizes)); ++i)
        if (kFftSizes[i] == s.fftSize) m_fftSize->setCurrentIndex(i);
    m_window->setCurrentIndex(s.window);
    m_overlap->setCurrentIndex(s.overlapIndex);
    m_scale->setCurrentIndex(!s.db ? 1 : s.density ? 2 : 0);
    m_axis->setCurrentIndex(s.logFrequency ? 0 : 1);
    m_averaging->setCurrentIndex(s.averaging);
    SetValue(m_averageCount, s.averageCount);
    SetValue(m_timeConstant, s.timeConstantS);
    m_peakHold->setChecked(s.peakHold);
    m_viewScope->setChecked(s.showScope);
    m_viewSpectrum->setChecked(s.showSpectrum);
    m_viewTable->setChecked(s.showTable);
    m_averageCount->setEnabled(s.averaging == 2);
    m_timeConstant->setEnabled(s.averaging == 1);
    m_scopeView->setVisible(s.showScope);
    m_spectrumView->setVisible(s.showSpectrum);
    m_table->setVisible(s.showTable);
}

void AnalyzerWindow::SettingsFromControls() {
    WindowSettings s = m_settings;
    s.timeIndex = m_time->currentIndex();
    for (int c = 0; c < 2; ++c) {
        s.show[c] = m_show[c]->isChecked();
        s.unitsIndex[c] = std::max(0, m_units[c]->currentIndex());
        s.position[c] = m_position[c]->value();
        s.voltsAtFullScale[c] = m_vfs[c]->value();
        s.probeFactor[c] = m_probe[c]->value();
    }
    s.triggerMode = m_trigMode->currentIndex();
    s.triggerSource = m_trigSource->currentIndex();
    // The level cursors measure the trigger source's channel: with a new
    // source they stay where they are on the screen, read in its scale.
    if (s.triggerSource != m_settings.triggerSource) {
        const int from = std::clamp(m_settings.triggerSource, 0, 1), to = std::clamp(s.triggerSource, 0, 1);
        for (double& v : s.cursorV) {
            const double divisions = v / kUnitsPerDiv[s.unitsIndex[from]] + s.position[from];
            v = (divisions - s.position[to]) * kUnitsPerDiv[s.unitsIndex[to]];
        }
    }
    s.triggerEdge = m_trigEdge->currentIndex();
    // The level field shows the source's unit; a level kept from before the
    // source changed stays when the field was not touched.
    {
        const int src = std::clamp(s.triggerSource, 0, 1);
        if (m_trigLevel->value() != m_trigLevelShown)
            s.triggerLevel = std::clamp(m_trigLevel->value() / ShownScale(s, src), -1.0, 1.0);
    }
    s.preTriggerPercent = m_preTrigger->value();
    s.timeCursors = m_timeCursors->isChecked();
    s.levelCursors = m_levelCursors->isChecked();
    s.fftSize = kFftSizes[std::max(0, m_fftSize->currentIndex())];
    s.window = m_window->currentIndex();
    s.overlapIndex = std::max(0, m_overlap->currentIndex());
    s.db = m_scale->currentIndex() != 1;
    s.density = m_scale->currentIndex() == 2;
    s.logFrequency = m_axis->currentIndex() == 0;
    s.averaging = m_averaging->currentIndex();
    s.averageCount = m_averageCount->value();
    s.timeConstantS = m_timeConstant->value();
    s.peakHold = m_peakHold->isChecked();
    s.showScope = m_viewScope->isChecked();
    s.showSpectrum = m_viewSpectrum->isChecked();
    s.showTable = m_viewTable->isChecked();
    ApplySettings(s);
}

void AnalyzerWindow::ApplySettings(const WindowSettings& s) {
    if (s == m_settings) return;
    const WindowSettings previous = m_settings;
    m_settings = s;
    m_updatingControls = true;
    ControlsFromSettings();
    m_updatingControls = false;
    ApplyToModel(previous, false);
    m_tableTotal = kNoTable;  // calibration or spectrum settings may change the values
    m_settings.Save(*m_store);
    m_scopeView->Invalidate();
    m_spectrumView->Invalidate();
}

void AnalyzerWindow::ApplyToModel(const WindowSettings& previous, bool force) {
    const WindowSettings& s = m_settings;
    for (int c = 0; c < 2; ++c) {
        if (force || s.voltsAtFullScale[c] != previous.voltsAtFullScale[c] ||
            s.probeFactor[c] != previous.probeFactor[c]) {
            timedomain::Calibration cal;
            if (s.voltsAtFullScale[c] > 0) cal.voltsAtFullScale = s.voltsAtFullScale[c];
            cal.probeFactor = s.probeFactor[c];
            m_model.SetCalibration(c, cal);
        }
    }
    const double rate = m_model.Rate() > 0 ? m_model.Rate() : 44100;
    timedomain::TriggerSettings t;
    t.mode = timedomain::TriggerMode(s.triggerMode);
    t.edge = s.triggerEdge ? timedomain::TriggerEdge::Falling : timedomain::TriggerEdge::Rising;
    t.source = s.triggerSource;
    t.level = s.triggerLevel;
    t.preTrigger = s.preTriggerPercent / 100.0;
    // Samples to the right edge and one past it, so the trace reaches
    // across all divisions at any rate.
    t.traceFrames = uint64_t(std::max(2.0, std::ceil(kTimePerDiv[s.timeIndex] * ScopePlot::kDivX * rate - 1e-9) + 1));
    t.autoTimeoutFrames = uint64_t(rate / 10);
    if (force || !(t == m_model.Trigger())) m_model.SetTrigger(t);

    frequency::SpectrumSettings sp;
    sp.size = s.fftSize;
    sp.window = frequency::WindowKind(s.window);
    sp.overlap = kOverlaps[s.overlapIndex];
    sp.averaging = s.averaging == 1 ? frequency::Averaging::Exponential
                   : s.averaging == 2 ? frequency::Averaging::Count
                                      : frequency::Averaging::None;
    sp.averageCount = s.averageCount;
    sp.timeConstantS = s.timeConstantS;
    if (force || !(sp == m_model.Spectrum())) m_model.SetSpectrum(sp);
}

void AnalyzerWindow::SetPaused(bool paused) {
    m_paused = paused;
    m_runStop->setText(paused ? QStringLiteral("Run") : QStringLiteral("Stop"));
    m_stateLabel->setText(RunStateText());
    m_scopeView->Invalidate();
}

void AnalyzerWindow::ArmSingle() {
    if (m_settings.triggerMode != 2) {
        WindowSettings s = m_settings;
        s.triggerMode = 2;
        ApplySettings(s);
    }
    m_model.ArmSingle();
    SetPaused(false);
}

QString AnalyzerWindow::RunStateText() const {
    if (m_paused) return QStringLiteral("Paused");
    switch (m_model.TraceState().state) {
    case timedomain::RunState::Running: return QStringLiteral("Running");
    case timedomain::RunState::Auto: return QStringLiteral("Auto (no trigger)");
    case timedomain::RunState::Waiting: return QStringLiteral("Waiting for trigger");
    case timedomain::RunState::Stopped: return QStringLiteral("Single: stopped");
    }
    return {};
}

void AnalyzerWindow::Tick() {
    // The trigger settings depend on the rate, known from the first block.
    if (m_model.Rate() > 0 && m_model.Trigger().autoTimeoutFrames != uint64_t(m_model.Rate() / 10))
        ApplyToModel(m_settings, true);
    // A minimised window shows nothing (where the window system does not
    // hide it, and so stop the timer, on minimising).
    const bool shown = !isMinimized();
    const bool scope = shown && m_settings.showScope && m_scopeView->isVisible();
    const bool spectrum = shown && m_settings.showSpectrum && m_spectrumView->isVisible();
    const bool table = shown && m_settings.showTable && m_table->isVisible();
    if (scope && !m_paused && m_model.UpdateTrace()) m_scopeView->Invalidate();
    if ((spectrum || table) && !m_paused && m_model.UpdateSpectrum() && spectrum) m_spectrumView->Invalidate();
    // The table is read, not watched: five refreshes a second are plenty,
    // and its measurements over the last second are the window's largest
    // cost.
    // Without a frame since the last refresh (capture stopped) the table
    // would show the same values again.
    if (table && !m_paused && (m_ticks++ % kTableEvery) == 0 && m_model.History().Total() != m_tableTotal)
        UpdateTable();
    const QString state = RunStateText();
    if (m_stateLabel->text() != state) {
        m_stateLabel->setText(state);
        m_scopeView->Invalidate();
    }
}

void AnalyzerWindow::UpdateTable() {
    m_tableTotal = m_model.History().Total();
    for (int c = 0; c < 2; ++c) {
        const timedomain::Measurements m = m_model.Measure(c);
        const frequency::DistortionFigures d = m_model.Distortion(c);
        const QString unit = QString::fromLatin1(m_model.Calibration(c).Unit());
        std::optional<frequency::Peak> peak;
        if (c < m_model.Channels() && m_model.Analyzer(c).Count() > 0)
            peak = frequency::HighestPeak(m_model.Analyzer(c).Power(), m_model.Analyzer(c).Window(), m_model.Rate());
        const QString texts[] = {
            Opt(m.frequencyHz, QStringLiteral("Hz"), 6),
            Opt(m.periodS, QStringLiteral("s"), 6),
            Opt(m.vpp, unit),
            Opt(m.vrms, unit),
            Opt(m.vrmsAc, unit),
            Opt(m.mean, unit),
            Opt(m.min, unit),
            Opt(m.max, unit),
            m.crest ? QString::number(*m.crest, 'f', 3) : Dash(),
            c < m_model.Channels() ? (m.clipping ? QStringLiteral("CLIPPING") : QStringLiteral("no")) : Dash(),
            peak ? SiText(peak->frequencyHz, QStringLiteral("Hz"), 6) : Dash(),
            d.fundamental ? SiText(d.fundamental->frequencyHz, QStringLiteral("Hz"), 6) : Dash(),
            d.fundamental ? QStringLiteral("%1 %2")
                                .arg(d.fundamental->Dbfs() + m_model.DbOffset(c), 0, 'f', 1)
                                .arg(m_model.Calibration(c).InVolts() ? QStringLiteral("dBV") : QStringLiteral("dBFS"))
                          : Dash(),
            Db(d.thdDb),
            Db(d.thdnDb),
            Db(d.snrDb),
            Db(d.sinadDb),
        };
        for (int r = 0; r < int(std::size(texts)); ++r) {
            QTableWidgetItem* item = m_table->item(r, c);
            if (item->text() != texts[r]) {
                item->setText(texts[r]);
                item->setToolTip(QStringLiteral("%1 (%2): %3")
                                     .arg(QString::fromLatin1(kMeasurementRows[r].name), c ? QStringLiteral("right") : QStringLiteral("left"), texts[r]));
            }
            if (r == kClippingRow) item->setForeground(m.clipping ? QBrush(Qt::red) : QBrush());
        }
    }
}

void AnalyzerWindow::FillScopePlot(int width, int height, double dpr) {
    const WindowSettings& s = m_settings;
    ScopePlot& p = m_scopePlot;
    p.width = width;
    p.height = height;
    p.scale = dpr;
    p.secondsPerDiv = kTimePerDiv[s.timeIndex];
    p.rate = m_model.Rate() > 0 ? m_model.Rate() : 44100;
    p.hasTrace = m_model.HasTrace();
    p.triggerOffsetFrames = p.hasTrace ? m_model.TraceState().triggerOffset
                                       : s.preTriggerPercent / 100.0 * double(m_model.Trigger().traceFrames);
    for (int c = 0; c < 2; ++c) {
        const timedomain::Calibration& cal = m_model.Calibration(c);
        p.ch[c].shown = s.show[c] && (c < m_model.Channels() || m_model.Channels() == 0);
        p.ch[c].unitsPerDiv = kUnitsPerDiv[s.unitsIndex[c]];
        p.ch[c].position = s.position[c];
        p.ch[c].unitScale = cal.Scale();
        p.ch[c].unit = QString::fromLatin1(cal.Unit());
        p.ch[c].trace = m_model.Trace(c);
    }
    p.triggerSource = s.triggerSource;
    p.triggerLevel = s.triggerLevel;
    p.timeCursors = s.timeCursors;
    p.levelCursors = s.levelCursors;
    for (int i = 0; i < 2; ++i) {
        p.cursorT[i] = s.cursorT[i];
        p.cursorV[i] = s.cursorV[i];
    }
    p.state = RunStateText();
}

void AnalyzerWindow::FillSpectrumPlot(int width, int height, double dpr) {
    const WindowSettings& s = m_settings;
    SpectrumPlot& p = m_spectrumPlot;
    p.width = width;
    p.height = height;
    p.scale = dpr;
    p.rate = m_model.Rate() > 0 ? m_model.Rate() : 44100;
    p.size = m_model.Spectrum().size;
    p.logFrequency = s.logFrequency;
    p.loHz = s.logFrequency ? 10 : 0;
    p.hiHz = p.rate / 2;
    p.db = s.db;
    // Each channel in its own unit, against its own scale. The density
    // scale says so in its unit (dBFS/Hz) and reaches lower: a 16-bit floor
    // lies near -135 dBFS/Hz.
    const bool density = s.db && s.density;
    for (int c = 0; c < 2; ++c) {
        auto& ch = p.ch[c];
        const auto& a = m_model.Analyzer(c);
        const bool has = c < m_model.Channels() && a.Count() > 0;
        ch.shown = s.show[c] && has;
        ch.power = has ? a.Power() : std::span<const double>();
        ch.peak = has && s.peakHold ? a.PeakHold() : std::span<const double>();
        ch.dbOffset = m_model.DbOffset(c) + (density ? frequency::DensityOffsetDb(a.Window(), p.rate) : 0.0);
        const timedomain::Calibration& cal = m_model.Calibration(c);
        const bool volts = cal.InVolts();
        LevelAxis& axis = p.axis[c];
        axis.unit = s.db ? (volts ? QStringLiteral("dBV") : QStringLiteral("dBFS"))
                         : (volts ? QStringLiteral("V") : QStringLiteral("FS"));
        if (density) axis.unit += QStringLiteral("/Hz");
        axis.dbTop = volts ? std::ceil((m_model.DbOffset(c) + 0.001) / 10) * 10 : 0;
        axis.dbRange = density ? 160 : 140;
        axis.linearTop = cal.Scale();
        ch.markHz.reset();
        ch.markDb.reset();
        if (has) {
            // Only a peak the axis shows is marked, never one beyond its ends.
            if (const auto peak = frequency::HighestPeak(a.Power(), a.Window(), p.rate, p.loHz, p.hiHz)) {
                ch.markHz = peak->frequencyHz;
                ch.markDb = peak->Dbfs() + ch.dbOffset;
            }
        }
    }
    // A channel not shown needs no scale of its own.
    if (!p.ch[1].shown) p.axis[1] = p.axis[0];
    if (!p.ch[0].shown && p.ch[1].shown) p.axis[0] = p.axis[1];
    p.cursorX = m_spectrumCursorX;
    p.cursorText.clear();
    if (m_spectrumCursorX) {
        const double hz = SpectrumXToHz(p, *m_spectrumCursorX);
        p.cursorText = SiText(hz, QStringLiteral("Hz"), 5);
        for (int c = 0; c < 2; ++c) {
            if (!p.ch[c].shown) continue;
            const auto power = p.ch[c].power;
            const long k = std::lround(hz / (p.rate / p.size));
            if (k < 0 || k >= long(power.size())) continue;
            const QString value =
                s.db ? QStringLiteral("%1 %2").arg(frequency::PowerDb(power[size_t(k)], p.ch[c].dbOffset), 0, 'f', 1).arg(p.axis[c].unit)
                     : SiText(std::sqrt(power[size_t(k)]) * m_model.Calibration(c).Scale(), p.axis[c].unit);
            p.cursorText += QStringLiteral("   %1 %2").arg(c ? QStringLiteral("R") : QStringLiteral("L"), value);
        }
    }
}

void AnalyzerWindow::ScopeMouse(int kind, QPointF pos) {
    const ScopePlot& p = m_scopePlot;
    if (p.width == 0) return;
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const double grab = 6 * p.scale;
    const int src = std::clamp(m_settings.triggerSource, 0, 1);
    if (kind == 0) {
        m_drag = kNone;
        const double ty = ScopeLevelToY(p, src, m_settings.triggerLevel * p.ch[src].unitScale);
        if (pos.x() >= r.right - 3 * grab && std::fabs(pos.y() - ty) <= grab) {
            m_drag = kTriggerLevel;
        } else {
            for (int i = 0; i < 2 && m_drag == kNone; ++i) {
                if (m_settings.timeCursors && std::fabs(pos.x() - ScopeTimeToX(p, m_settings.cursorT[i])) <= grab)
                    m_drag = kCursorT0 + i;
                else if (m_settings.levelCursors &&
                         std::fabs(pos.y() - ScopeLevelToY(p, src, m_settings.cursorV[i])) <= grab)
                    m_drag = kCursorV0 + i;
            }
        }
        return;
    }
    if (kind == 2 || kind == 3) {
        if (m_drag != kNone) m_selected = m_drag;
        m_drag = kNone;
        return;
    }
    if (m_drag == kNone) return;
    WindowSettings s = m_settings;
    const double x = std::clamp(pos.x(), double(r.left), double(r.right));
    const double y = std::clamp(pos.y(), double(r.top), double(r.bottom));
    switch (m_drag) {
    case kTriggerLevel:
        s.triggerLevel = std::clamp(ScopeYToLevel(p, src, y) / p.ch[src].unitScale, -1.0, 1.0);
        break;
    case kCursorT0:
    case kCursorT1: s.cursorT[m_drag - kCursorT0] = ScopeXToTime(p, x); break;
    case kCursorV0:
    case kCursorV1: s.cursorV[m_drag - kCursorV0] = ScopeYToLevel(p, src, y); break;
    default: break;
    }
    ApplySettings(s);
}

bool AnalyzerWindow::ScopeKey(int key) {
    const WindowSettings& cur = m_settings;
    auto usable = [&](int item) {
        if (item == kTriggerLevel) return true;
        if (item == kCursorT0 || item == kCursorT1) return cur.timeCursors;
        return cur.levelCursors;
    };
    if (key == Qt::Key_Space) {
        for (int i = 1; i <= 5; ++i) {
            const int next = (m_selected + i) % 5;
            if (usable(next)) {
                m_selected = next;
                break;
            }
        }
        return true;
    }
    if (!usable(m_selected)) m_selected = kTriggerLevel;
    const int sign = key == Qt::Key_Up || key == Qt::Key_Right ? 1 : key == Qt::Key_Down || key == Qt::Key_Left ? -1 : 0;
    if (sign == 0) return false;
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    const bool timeItem = m_selected == kCursorT0 || m_selected == kCursorT1;
    if (horizontal != timeItem) return false;
    WindowSettings s = cur;
    const int src = std::clamp(s.triggerSource, 0, 1);
    const double levelStep = kUnitsPerDiv[s.unitsIndex[src]] / 10;
    switch (m_selected) {
    case kTriggerLevel:
        s.triggerLevel = std::clamp(s.triggerLevel + sign * levelStep / m_model.Calibration(src).Scale(), -1.0, 1.0);
        break;
    case kCursorT0:
    case kCursorT1: s.cursorT[m_selected - kCursorT0] += sign * kTimePerDiv[s.timeIndex] / 10; break;
    default: s.cursorV[m_selected - kCursorV0] += sign * levelStep; break;
    }
    ApplySettings(s);
    return true;
}

void AnalyzerWindow::SpectrumMouse(int kind, QPointF pos) {
    if (kind == 3) {
        m_spectrumCursorX.reset();
    } else {
        m_spectrumCursorX = pos.x();
    }
    m_spectrumView->Invalidate();
}

bool AnalyzerWindow::ExportSpectrumCsv(const QString& path, QString* error) {
    return WriteWholeFile(path, SpectrumCsv(m_model, m_settings.db && m_settings.density), error);
}

bool AnalyzerWindow::ExportMeasurementsCsv(const QString& path, QString* error) {
    return WriteWholeFile(path, MeasurementsCsv(m_model), error);
}

void AnalyzerWindow::ExportWithDialog(bool spectrum) {
    const QString path = m_askFile(this, spectrum ? QStringLiteral("spectrum.csv") : QStringLiteral("measurements.csv"));
    if (path.isEmpty()) return;
    QString error;
    const bool ok = spectrum ? ExportSpectrumCsv(path, &error) : ExportMeasurementsCsv(path, &error);
    if (!ok) QMessageBox::warning(this, windowTitle(), error);
}

void AnalyzerWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    m_timer.start();
}

void AnalyzerWindow::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    m_timer.stop();
}

void AnalyzerWindow::closeEvent(QCloseEvent* e) {
    m_settings.Save(*m_store);
    QMainWindow::closeEvent(e);
}

}  // namespace analyzer
