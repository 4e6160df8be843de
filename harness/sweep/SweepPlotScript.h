#pragma once

#include <string>
#include <vector>

#include "SweepPlotTables.h"

// The log scales of error and time draw values below these floors at the floor: a
// registration can be exact, and a fast one take less than the CSV's microsecond.
const double kPlotErrorFloorPx = 1e-4;
const double kPlotTimeFloorMs = 1e-3;

// The gnuplot script that draws the three plots from the tables of SweepPlotTables,
// read by relative names from its own directory, as PNG and as SVG. Its axes suit any
// sweep: a single shift gets a range around it, a plot whose values are all equal one
// around them, one without a value a fixed range, where gnuplot's autoscale would fail.
// Each method has its own colour, dash pattern and point type, so that coinciding
// curves stay apart; the key is below the plot. With one subject a plot is one panel,
// else one panel per subject (the tables' blocks, in order). A subject (the group's
// pictures and the registrations per point) is the user's text: it reaches gnuplot only
// as a single-quoted string without control characters, drawn verbatim.
std::string SweepPlotScript(const std::vector<float>& vecShifts, const std::vector<std::string>& vecMethods,
                            const std::vector<CPlotTable>& vecTables, const std::vector<std::string>& vecSubjects);

// The size of one panel in pixels; a plot of several groups has up to three panels a row.
const int kSweepPanelWidth = 640;
const int kSweepPanelHeight = 400;
