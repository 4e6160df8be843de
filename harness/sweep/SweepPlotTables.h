#pragma once

#include <string>
#include <vector>

#include "SweepSummary.h"

// A panel of the plots: one picture or all, one distortion or all (CSweepSummary::kPooled).
struct CPlotGroup
{
    int nPicture;
    int nDistortion;
    // What the panel shows and the registrations behind each point, for its title.
    std::string strSubject;
};

// A panel per distortion (over the pictures) and per picture (over the distortions)
// where there are several, and the pooled one; the pooled one alone otherwise.
std::vector<CPlotGroup> SweepPlotGroups(const CSweepSummary& summary);

// A table behind a plot: a block per group, of one row per shift and a column per name
// of vecColumns. Values that are not numbers (no registration there) are NaN.
struct CPlotTable
{
    std::string strFile;
    std::vector<std::string> vecColumns;
    std::vector<std::vector<std::vector<double>>> vecBlocks;
};

// The success rate in percent with its 95% Wilson interval (three columns a method:
// NAME, NAME_low, NAME_high), the control-point error (median and 90th percentile) in
// pixels and the median processor time in milliseconds, in that order; the others a
// column per method.
std::vector<CPlotTable> SweepPlotTables(const CSweepSummary& summary, const std::vector<CPlotGroup>& vecGroups);

// The interval that holds a success rate with 95% confidence after nSuccesses of
// nCount trials (Wilson's score interval, which stays within 0 and 1 and is sound at
// 0 and all successes); NaN for no trials.
void WilsonInterval(double dSuccesses, double dCount, double& dLow, double& dHigh);

// The table as gnuplot reads it: each block a header of "shift" and the column names,
// "NaN" for a value that is not a number; blocks apart by two blank lines (gnuplot's index).
std::string FormatPlotTable(const CSweepSummary& summary, const CPlotTable& table);
