#pragma once

#include <string>
#include <vector>

#include "SweepSummary.h"

// A table behind a plot: one row per shift, one column per method. Values that are
// not numbers (no registration there) are NaN.
struct CPlotTable
{
    std::string strFile;
    std::vector<std::vector<double>> vecValues;
};

// Success rate in percent, control-point error (median and 90th percentile) in
// pixels and median processor time in milliseconds, in that order.
std::vector<CPlotTable> SweepPlotTables(const CSweepSummary& summary);

// The table as gnuplot reads it: a header of "shift" and the method names, "NaN" for
// a value that is not a number.
std::string FormatPlotTable(const CSweepSummary& summary, const CPlotTable& table);
