/*
 * Stores a row of seconds per registration, with a column for each phase and a last one for the
 * time that no phase accounts for, and prints statistics by column. Because the last column is the
 * remainder, a row adds up to the registration's whole time.
 */
#include "PhaseBreakdown.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
const double kMillisecondsPerSecond = 1000.0;

// Sorts its own copy of the values. They must not be empty, which Print ensures by returning early
// when there are no samples.
double Median(std::vector<double> vecValues)
{
    std::sort(vecValues.begin(), vecValues.end());
    const size_t nMiddle = vecValues.size() / 2;
    return vecValues.size() % 2 == 1 ? vecValues[nMiddle] : (vecValues[nMiddle - 1] + vecValues[nMiddle]) / 2;
}
}

void CPhaseBreakdown::Add(double dSeconds, const CPhaseTimes* pTimes)
{
    if (!PhaseTimesCollected() || pTimes == nullptr)
        return;
    std::array<double, kColumns> adSample;
    double dRest = dSeconds;
    for (int i = 0; i < (int)RegistrationPhase::Count; i++)
    {
        adSample[i] = pTimes->Seconds((RegistrationPhase)i);
        dRest -= adSample[i];
    }
    // A registration of 10 ms with phases of 6 and 3 ms leaves 1 ms here.
    adSample[kColumns - 1] = dRest;
    vecSamples.push_back(adSample);
}

void CPhaseBreakdown::Merge(const CPhaseBreakdown& other)
{
    vecSamples.insert(vecSamples.end(), other.vecSamples.begin(), other.vecSamples.end());
}

void CPhaseBreakdown::Print(const char* szMethod) const
{
    if (Empty())
        return;
    std::vector<double> vecMeans(kColumns, 0.0);
    for (const std::array<double, kColumns>& adSample : vecSamples)
    {
        for (int i = 0; i < kColumns; i++)
            vecMeans[i] += adSample[i] / (double)vecSamples.size();
    }
    double dTotal = 0;
    for (double dMean : vecMeans)
        dTotal += dMean;
    // The 11 characters of ", per phase" and the padding to 26 make 37, the width of the indented
    // name column below.
    std::printf("\n%s, per phase%*s %10s %10s %7s\n", szMethod, (int)(26 - std::strlen(szMethod)),
                "", "median ms", "mean ms", "share");
    for (int i = 0; i < kColumns; i++)
    {
        std::vector<double> vecColumn;
        for (const std::array<double, kColumns>& adSample : vecSamples)
            vecColumn.push_back(adSample[i]);
        const char* szName =
            i < (int)RegistrationPhase::Count ? RegistrationPhaseName((RegistrationPhase)i) : "the rest";
        // The share uses means because they add up to dTotal; medians of columns need not.
        std::printf("  %-35s %10.4f %10.4f %6.1f%%\n", szName, Median(vecColumn) * kMillisecondsPerSecond,
                    vecMeans[i] * kMillisecondsPerSecond, 100.0 * vecMeans[i] / dTotal);
    }
}
