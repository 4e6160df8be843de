#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "SweepPlan.h"
#include "SweepRow.h"

// A row read back from a shard's CSV, with its text as it was written.
struct CMergedRow
{
    CSweepRow row;
    std::string strLine;
};

// Reads the rows of the plan's shard CSVs (--merge), written with the same pictures,
// shifts, trials, seed, methods and distortions, each file in index order, and hands
// them to fnRow merged in index order, a row of each file held at a time. False, with one line in strError,
// for a file that cannot be read, a row that is malformed, contradicts itself, is not
// of this sweep or not after the file's row before it (naming the file and line), a
// row given twice or a registration that no file holds; fnRow may have had rows by
// then.
bool MergeSweepShards(const CSweepPlan& plan, const std::function<void(const CMergedRow&)>& fnRow,
                      std::string& strError);

// The same, the rows collected: for merges small enough to hold.
bool ReadSweepShards(const CSweepPlan& plan, std::vector<CMergedRow>& vecMerged, std::string& strError);

// The header and merged rows, as WriteSweepCsv writes fresh ones.
void WriteMergedCsv(FILE* pCsv, const std::vector<CMergedRow>& vecMerged);
