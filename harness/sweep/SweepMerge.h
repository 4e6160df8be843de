#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "SweepPictures.h"
#include "SweepRow.h"
#include "SweepSettings.h"

// A row read back from a shard's CSV, with its text as it was written.
struct CMergedRow
{
    CSweepRow row;
    std::string strLine;
};

// Reads the rows of shard CSVs written with the same pictures, shifts, trials, seed
// and methods, and puts them in index order. False, with one line in strError, for a
// file that cannot be read, a row that is malformed, contradicts itself or is not of
// this sweep (naming the file and line), a row given twice or a registration that no
// file holds.
bool ReadSweepShards(const CSweepSettings& settings, const CSweepPictures& pictures,
                     std::vector<CMergedRow>& vecMerged, std::string& strError);

// The header and merged rows, as WriteSweepCsv writes fresh ones.
void WriteMergedCsv(FILE* pCsv, const std::vector<CMergedRow>& vecMerged);
