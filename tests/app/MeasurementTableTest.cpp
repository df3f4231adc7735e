#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>

#include "app/MeasurementTable.h"

using analyzer::AnalyzerController;
using analyzer::MeasurementTable;

namespace {

std::vector<AnalyzerController::Cell> Column(const QString& text) {
    return std::vector<AnalyzerController::Cell>(analyzer::MeasurementRows().size(), {text, false});
}

}  // namespace

// A refresh sets what changed and leaves the rows fitting their contents:
// a value on two lines makes its row taller once the column is shown, and
// the row comes back when the value does. (The fitting is held off while a column's cells are set,
// and must come back afterwards.)
TEST(MeasurementTable, RowsFitTheirContentsAfterEachRefresh) {
    MeasurementTable t;
    t.show();
    t.ShowColumn(0, Column(QStringLiteral("1.000 kHz")));
    QApplication::processEvents();
    const int one = t.rowHeight(3);
    ASSERT_GT(one, 0);

    auto tall = Column(QStringLiteral("1.000 kHz"));
    tall[3].text = QStringLiteral("1.000 kHz\n2.000 kHz");
    t.ShowColumn(0, tall);
    QApplication::processEvents();
    EXPECT_EQ(t.item(3, 0)->text(), tall[3].text);
    EXPECT_GT(t.rowHeight(3), one) << "the row fits its two lines";
    EXPECT_EQ(t.rowHeight(2), one) << "the other rows keep their height";
    EXPECT_EQ(t.verticalHeader()->sectionResizeMode(3), QHeaderView::ResizeToContents);

    t.ShowColumn(1, Column(QStringLiteral("-6.0 dBFS")));  // another column, row 3 still tall in column 0
    QApplication::processEvents();
    EXPECT_GT(t.rowHeight(3), one);

    t.ShowColumn(0, Column(QStringLiteral("1.000 kHz")));
    QApplication::processEvents();
    EXPECT_EQ(t.rowHeight(3), one) << "the row shrinks back";
    EXPECT_TRUE(t.item(3, 0)->toolTip().endsWith(QStringLiteral(": 1.000 kHz")));
}
