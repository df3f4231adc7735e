#include "app/MeasurementTable.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>

namespace analyzer {

MeasurementTable::MeasurementTable() : QTableWidget(int(MeasurementRows().size()), 3) {
    setHorizontalHeaderLabels({QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Math")});
    setColumnHidden(kMathColumn, true);
    for (int r = 0; r < rowCount(); ++r) {
        auto* head = new QTableWidgetItem(QString::fromLatin1(MeasurementRows()[size_t(r)].name));
        head->setToolTip(QString::fromLatin1(MeasurementRows()[size_t(r)].tip));
        setVerticalHeaderItem(r, head);
        for (int c = 0; c < columnCount(); ++c) {
            auto* item = new QTableWidgetItem(QStringLiteral("\u2014"));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            setItem(r, c, item);
        }
    }
    SizeColumns();
    setWordWrap(false);
    setToolTip(QStringLiteral("Measurements of the last second; hover a row's name for what it means"));
}

// Columns wide enough for the longest value a cell shows, widened by
// dragging their edges; the table does not shrink below them, so no value
// is cut.
void MeasurementTable::SizeColumns() {
    const QFontMetrics fm(font());
    int widest = fm.horizontalAdvance(QStringLiteral("Right"));
    for (const QString& t : {QStringLiteral("-888.888 mV"), QStringLiteral("88.8888 kHz"), QStringLiteral("-888.8 dBFS"),
                             QStringLiteral("888.888 \u00b5s"), QStringLiteral("CLIPPING")})
        widest = std::max(widest, fm.horizontalAdvance(t));
    const int column = widest + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12;
    QHeaderView* h = horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(false);
    h->setMinimumSectionSize(column);
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, column);
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Whole at the window's default size; in a narrower window the table
    // scrolls sideways rather than cutting a value.
    m_wholeWidth = verticalHeader()->sizeHint().width() + 2 * column + 2 * frameWidth() +
                   style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setMinimumWidth(m_wholeWidth - column);  // one column whole at the least
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void MeasurementTable::ShowMath(const QString& name) {
    if (isColumnHidden(kMathColumn) != name.isEmpty()) setColumnHidden(kMathColumn, name.isEmpty());
    if (!name.isEmpty() && horizontalHeaderItem(kMathColumn)->text() != name)
        horizontalHeaderItem(kMathColumn)->setText(name);
}

void MeasurementTable::ShowColumn(int c, const std::vector<AnalyzerController::Cell>& cells) {
    // The rows fit their contents once for the whole column, after its
    // cells changed: with the header fitting them as each cell changes,
    // every text and tool tip set measured every cell of the table again.
    bool held = false;
    auto hold = [&] {
        if (!held) verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        held = true;
    };
    for (int r = 0; r < rowCount() && r < int(cells.size()); ++r) {
        const AnalyzerController::Cell& cell = cells[size_t(r)];
        QTableWidgetItem* it = item(r, c);
        if (it->text() != cell.text) {
            hold();
            it->setText(cell.text);
            it->setToolTip(QStringLiteral("%1 (%2): %3")
                               .arg(QString::fromLatin1(MeasurementRows()[size_t(r)].name),
                                    horizontalHeaderItem(c)->text(), cell.text));
        }
        const QBrush colour = cell.alarm ? QBrush(Qt::red) : QBrush();
        if (it->foreground() != colour) {
            hold();
            it->setForeground(colour);
        }
    }
    if (held) verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

}  // namespace analyzer
