#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "SweepRow.h"
#include "SweepSettings.h"

// The sweep's results per method and shift, pooled over pictures and trials: the
// console's summary table and the data behind the plots.
class CSweepSummary
{
public:
    explicit CSweepSummary(const CSweepSettings& settings);

    void Add(const CSweepRow& row);

    // Fractions of the registrations that succeeded, at one shift and at every shift
    // up to that one's length; NaN where there are none.
    double SuccessRate(int nMethod, int nShift) const;
    double SuccessRateUpTo(int nMethod, int nShift) const;
    // Control-point error in pixels and processor seconds, at one shift (nShift >= 0)
    // or over all of them (nShift < 0); dFraction 0.5 is the median.
    double ErrorQuantile(int nMethod, int nShift, double dFraction) const;
    double SecondsQuantile(int nMethod, int nShift, double dFraction) const;

    // Per method: success up to each shift, median error, median time and the time
    // relative to ECC's (when ECC ran).
    void Print(FILE* pStream) const;

    const std::vector<std::string>& Methods() const { return vecMethods; }
    const std::vector<float>& Shifts() const { return vecShifts; }

private:
    struct CCell
    {
        int nSuccesses = 0;
        // What the medians need of each row, nothing more; the errors are floats.
        std::vector<float> vecErrors;
        std::vector<double> vecSeconds;
    };

    const CCell& Cell(int nMethod, int nShift) const;
    template <typename T> std::vector<double> Pooled(int nMethod, int nShift, std::vector<T> CCell::*pValues) const;

    std::vector<std::string> vecMethods;
    std::vector<float> vecShifts;
    std::vector<CCell> vecCells;
};

// The value below which dFraction of the values lie, interpolated linearly between
// neighbours of the sorted values (NaN counts as larger than any number); NaN when empty.
double Quantile(std::vector<double> vecValues, double dFraction);
