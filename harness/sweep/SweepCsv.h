#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "SweepRow.h"
#include "SweepSettings.h"

// The sweep's CSV: one row per registration, in index order. Floats are written in
// the shortest form that reads back to the same value; times in microseconds' steps.
// A method that gave no finite estimate has its estimate and error left empty.
extern const char* const kSweepCsvHeader;
// The header before the end column was added; a merge names such files.
extern const char* const kSweepCsvHeaderWithoutEnd;

std::string FormatSweepRow(const CSweepSettings& settings, const CSweepRow& row);

// The header and the rows.
void WriteSweepCsv(FILE* pCsv, const CSweepSettings& settings, const std::vector<CSweepRow>& vecRows);
