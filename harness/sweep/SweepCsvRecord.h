#pragma once

#include <string>
#include <vector>

#include "SweepRow.h"
#include "SweepSettings.h"

// One record of a sweep CSV: its fields, its text as written and the line it starts on.
struct CSweepCsvRecord
{
    std::vector<std::string> vecFields;
    std::string strText;
    size_t nLine = 0;
};

// Splits CSV text into records; a quoted field may hold separators and line ends.
// False when a quote is left open or the last line has no line end.
bool SplitSweepCsv(const std::string& strText, std::vector<CSweepCsvRecord>& vecRecords);

// Reads a record as a row of this sweep and checks that it agrees with itself: the
// true motion is the seed's, numbers are finite, the error a distance, success only
// with an error below kSweepSuccessPixels, times >= 0, an iteration count >= 0 for a
// method that reports one and none for the others, the estimate whole or empty (a
// method without an estimate has no error either).
class CSweepRecordReader
{
public:
    explicit CSweepRecordReader(const CSweepSettings& sweepSettings);

    // Empty when the fields are such a row, else what is wrong with them.
    std::string Parse(const std::vector<std::string>& vecFields, CSweepRow& row) const;

private:
    std::string ParseEstimate(const std::vector<std::string>& vecFields, CSweepRow& row) const;
    std::string ParseOutcome(const std::vector<std::string>& vecFields, CSweepRow& row) const;

    const CSweepSettings& settings;
    // Per method of the sweep: whether it reports an iteration count.
    std::vector<bool> vecCountsIterations;
};
