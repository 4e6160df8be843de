#pragma once

#include <string>

#include "SweepSummary.h"

// The plot files that WriteSweepPlots makes, PNG and SVG, and their size in pixels.
extern const char* const kSweepPlotFiles[3];
extern const char* const kSweepPlotVectorFiles[3];
// Every file that WriteSweepPlots writes into its directory: the plots, their tables and the script.
extern const char* const kSweepPlotDirectoryFiles[11];
const int kSweepPlotWidth = 640;
const int kSweepPlotHeight = 400;

// What the plots need before a sweep spends its time: strDir made when missing and
// taking new files, and gnuplot on PATH. False, with one line in strError, when one
// is not so.
bool PreparePlotDirectory(const std::string& strDir, std::string& strError);

// Writes the summary's tables and a gnuplot script into strDir (made when missing)
// and runs gnuplot on them: success rate against shift, control-point error against
// shift (median and 90th percentile), and processor time per registration, one line
// per method. Every file is drawn in a private directory inside strDir and renamed
// into place once all are complete, replacing what the names held (a symbolic link
// itself, not its target). False, with one line in strError and the files in strDir
// as they were, when a file cannot be written or gnuplot cannot be run or fails.
bool WriteSweepPlots(const CSweepSummary& summary, const std::string& strDir, std::string& strError);
