// The analyzer's measurements table: a row per measurement, a column per
// channel and one for the math trace while there is one, each column as
// wide as the longest value a cell shows.
#pragma once

#include <QTableWidget>
#include <vector>

#include "analyzer/AnalyzerController.h"

namespace analyzer {

class MeasurementTable : public QTableWidget {
    Q_OBJECT
public:
    MeasurementTable();
    // The width with both columns whole.
    int WholeWidth() const { return m_wholeWidth; }
    // Shows `cells` in the column of `channel` (only what changed is set);
    // kMathColumn is the math trace's.
    void ShowColumn(int channel, const std::vector<AnalyzerController::Cell>& cells);
    static constexpr int kMathColumn = 2;
    // Shows the math column headed `name`, or hides it (empty).
    void ShowMath(const QString& name);

private:
    void SizeColumns();
    int m_wholeWidth = 0;
};

}  // namespace analyzer
