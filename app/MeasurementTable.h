// The analyzer's measurements table: a row per measurement, a column per
// channel, each column as wide as the longest value a cell shows.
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
    // Shows `cells` in the column of `channel` (only what changed is set).
    void ShowColumn(int channel, const std::vector<AnalyzerController::Cell>& cells);

private:
    void SizeColumns();
    int m_wholeWidth = 0;
};

}  // namespace analyzer
