#pragma once

#include <string>

#include "SweepSummary.h"

// The plot files that WriteSweepPlots makes, and their size in pixels.
extern const char* const kSweepPlotFiles[3];
// Every file that WriteSweepPlots writes into its directory: the plots, their tables and the script.
extern const char* const kSweepPlotDirectoryFiles[8];
const int kSweepPlotWidth = 640;
const int kSweepPlotHeight = 400;

// Makes strDir when it is missing; false, with one line in strError, when it cannot be made.
bool MakePlotDirectory(const std::string& strDir, std::string& strError);

// Writes the summary's tables and a gnuplot script into strDir (made when missing)
// and runs gnuplot there: success rate against shift, control-point error against
// shift (median and 90th percentile), and processor time per registration, one line
// per method. False, with one line in strError, when a file cannot be written or
// gnuplot cannot be run or fails.
bool WriteSweepPlots(const CSweepSummary& summary, const std::string& strDir, std::string& strError);
