#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "SweepRow.h"
#include "SweepSettings.h"

// The sweep's results per picture, method and shift, over the trials, and pooled over
// the pictures: the console's summary table and the data behind the plots.
class CSweepSummary
{
public:
    explicit CSweepSummary(const CSweepSettings& settings);

    void Add(const CSweepRow& row);

    // Each of the following is of one picture (nPicture >= 0) and one distortion, or
    // pooled over all of either (kPooled).
    static const int kPooled = -1;
    // Fractions of the registrations that succeeded, at one shift and at every shift
    // up to that one's length; NaN where there are none.
    double SuccessRate(int nMethod, int nShift, int nPicture = kPooled, int nDistortion = kPooled) const;
    double SuccessRateUpTo(int nMethod, int nShift, int nPicture = kPooled, int nDistortion = kPooled) const;
    // Control-point error in pixels and processor seconds, at one shift (nShift >= 0)
    // or over all of them (nShift < 0); dFraction 0.5 is the median.
    double ErrorQuantile(int nMethod, int nShift, double dFraction, int nPicture = kPooled,
                         int nDistortion = kPooled) const;
    double SecondsQuantile(int nMethod, int nShift, double dFraction, int nPicture = kPooled,
                           int nDistortion = kPooled) const;
    // Registrations of a picture, or of all; of one method at one shift.
    size_t Count(int nPicture = kPooled, int nDistortion = kPooled) const;
    size_t Registrations(int nMethod, int nShift, int nPicture = kPooled, int nDistortion = kPooled) const;
    // The pictures, and the distortions, with registrations.
    std::vector<int> PicturesWithRows() const;
    std::vector<int> DistortionsWithRows() const;
    const std::vector<std::string>& Pictures() const { return vecPictures; }
    const std::vector<std::string>& Distortions() const { return vecDistortions; }

    // Per method: success up to each shift, median error, median time and the time
    // relative to ECC's (when ECC ran). With rows of several distortions, a block per
    // distortion; of several pictures, a block per picture; then the pooled one.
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

    size_t CellIndex(int nPicture, int nDistortion, int nMethod, int nShift) const;
    // The cells of a method at the pictures, distortions and shifts asked for (kPooled or
    // a negative shift: all).
    std::vector<const CCell*> Cells(int nMethod, int nShift, int nPicture, int nDistortion) const;
    // Successes and registrations at the shifts up to nShift's length, or at nShift alone.
    std::pair<size_t, size_t> Counted(int nMethod, int nShift, bool bUpTo, int nPicture, int nDistortion) const;
    template <typename T>
    std::vector<double> Pooled(int nMethod, int nShift, int nPicture, int nDistortion,
                               std::vector<T> CCell::*pValues) const;
    void PrintBlock(FILE* pStream, int nPicture, int nDistortion) const;

    std::vector<std::string> vecPictures;
    std::vector<std::string> vecDistortions;
    std::vector<std::string> vecMethods;
    std::vector<float> vecShifts;
    std::vector<CCell> vecCells;
};

// The value below which dFraction of the values lie, interpolated linearly between
// neighbours of the sorted values (NaN counts as larger than any number); NaN when empty.
double Quantile(std::vector<double> vecValues, double dFraction);
