#pragma once

#include <string>
#include <vector>

#include "SweepPlotTables.h"

// The log scales of error and time draw values below these floors at the floor: a
// registration can be exact, and a fast one take less than the CSV's microsecond.
const double kPlotErrorFloorPx = 1e-4;
const double kPlotTimeFloorMs = 1e-3;

// The gnuplot script that draws the three plots from the tables of SweepPlotTables,
// read by relative names from its own directory. Its axes suit any sweep: a single
// shift gets a range around it, a plot whose values are all equal one around them,
// one without a value a fixed range, where gnuplot's autoscale would fail.
std::string SweepPlotScript(const std::vector<float>& vecShifts, const std::vector<CPlotTable>& vecTables);
