/*
 * Keeps one time for every registration and an accuracy for those that reported success, then
 * reduces them to medians, means, maxima and failure counts. Samples stay raw, so the median after
 * merging two runs is the true median of both together. A statistic without samples is NaN, not a
 * misleading zero. The table leaves out methods that never ran and then sets each other method's
 * median time against ECC's.
 */
#include "MethodResults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace
{
const double kMillisecondsPerSecond = 1000.0;

double Mean(const std::vector<double>& vecValues)
{
    if (vecValues.empty())
        return NAN;
    return std::accumulate(vecValues.begin(), vecValues.end(), 0.0) / (double)vecValues.size();
}
}

void CMethodResults::Add(double dSeconds, bool bRegistered, float fAccuracy, float fMaxErrorPixels)
{
    vecSeconds.push_back(dSeconds);
    // A reported failure stores no accuracy, so this vector can be shorter than vecSeconds.
    if (bRegistered)
        vecAccuracies.push_back(fAccuracy);
    // Written as a negated <= so that a NaN accuracy counts as a failure; a plain > would be false
    // for NaN.
    if (!bRegistered || !(fAccuracy <= fMaxErrorPixels))
        nFailures++;
}

void CMethodResults::Merge(const CMethodResults& other)
{
    vecSeconds.insert(vecSeconds.end(), other.vecSeconds.begin(), other.vecSeconds.end());
    vecAccuracies.insert(vecAccuracies.end(), other.vecAccuracies.begin(), other.vecAccuracies.end());
    nFailures += other.nFailures;
    phases.Merge(other.phases);
}

double CMethodResults::MedianSeconds() const
{
    if (vecSeconds.empty())
        return NAN;
    std::vector<double> vecSorted = vecSeconds;
    std::sort(vecSorted.begin(), vecSorted.end());
    const size_t nMiddle = vecSorted.size() / 2;
    if (vecSorted.size() % 2 == 1)
        return vecSorted[nMiddle];
    // An even count averages the two middle values: 1, 2, 4 and 9 give nMiddle = 2 and (2 + 4) / 2
    // = 3.
    return (vecSorted[nMiddle - 1] + vecSorted[nMiddle]) / 2;
}

double CMethodResults::MeanSeconds() const
{
    return Mean(vecSeconds);
}

double CMethodResults::MeanAccuracy() const
{
    return Mean(vecAccuracies);
}

double CMethodResults::MaxAccuracy() const
{
    if (vecAccuracies.empty())
        return NAN;
    // A NaN accuracy must show, not be skipped by the comparison.
    double dMax = vecAccuracies[0];
    // Once dMax is NaN no later value compares greater, so it stays: 0.2, NaN, 0.5 gives NaN.
    for (double dAccuracy : vecAccuracies)
        dMax = std::isnan(dAccuracy) || dAccuracy > dMax ? dAccuracy : dMax;
    return dMax;
}

void PrintResultsTable(const std::vector<const CMethodResults*>& vecResults, const CMethodResults& ecc)
{
    std::printf("\n%-22s %8s %10s %10s %14s %13s %9s\n", "method", "runs", "median ms", "mean ms",
                "mean error px", "max error px", "failures");
    for (const CMethodResults* pResults : vecResults)
    {
        if (pResults->Empty())
            continue;
        std::printf("%-22s %8zu %10.3f %10.3f %14.4f %13.4f %9d\n", pResults->Name().c_str(),
                    pResults->Count(), pResults->MedianSeconds() * kMillisecondsPerSecond,
                    pResults->MeanSeconds() * kMillisecondsPerSecond, pResults->MeanAccuracy(),
                    pResults->MaxAccuracy(), pResults->Failures());
    }
    for (const CMethodResults* pResults : vecResults)
        pResults->Phases().Print(pResults->Name().c_str());
    if (ecc.Empty())
        return;
    std::printf("\n");
    for (const CMethodResults* pResults : vecResults)
    {
        // ECC is recognised by address, so ecc must be the very object listed in vecResults, not a
        // copy.
        if (pResults == &ecc || pResults->Empty())
            continue;
        std::printf("ECC median / %s median = %.1f\n", pResults->Name().c_str(),
                    ecc.MedianSeconds() / pResults->MedianSeconds());
    }
}
