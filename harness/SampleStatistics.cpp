/*
 * Collects samples and derives their minimum, maximum, mean and two standard deviations when one
 * is asked for. AddSample clears bComputed, and each statistic's getter goes through
 * ComputeIfStale, so a run of reads after the last sample computes once when there are two or
 * more. That is why those getters are not const. Print relies on the same getters and picks its
 * lines by the sample count.
 */
#include "SampleStatistics.h"

#include <cmath>

CSampleStatistics::CSampleStatistics()
    : bComputed(false), dMin(0), dMax(0), dMean(0), dVariance(0), dSigma(0), dS(0)
{
}

void CSampleStatistics::AddSample(double dValue)
{
    vecSamples.push_back(dValue);
    bComputed = false;
}

void CSampleStatistics::Compute()
{
    const double dN = (double)vecSamples.size();
    // With no samples the fields keep the zeros of the constructor, which the getters then return;
    // Print writes n/a instead.
    if (vecSamples.empty())
        return;

    // Starting from the first sample, not from 0, keeps the range right for series that are all
    // positive or all negative.
    dMin = vecSamples[0];
    dMax = vecSamples[0];
    double dSum = 0;
    for (double dValue : vecSamples)
    {
        if (dValue < dMin)
            dMin = dValue;
        if (dValue > dMax)
            dMax = dValue;
        dSum += dValue;
    }
    dMean = dSum / dN;
    // A single sample has no spread; the object stays stale so every read computes again.
    if (dN <= 1)
        return;

    // A second pass, since the deviations need the finished mean. Samples 2, 4 and 6 have mean 4
    // and squares 4 + 0 + 4 = 8, so the variance is 8 / 3, sigma about 1.633 and s = sqrt(8 / 2) =
    // 2.
    double dSquares = 0;
    for (double dValue : vecSamples)
        dSquares += (dValue - dMean) * (dValue - dMean);
    dVariance = dSquares / dN;
    dSigma = std::sqrt(dVariance);
    dS = std::sqrt(dSquares / (dN - 1));
    bComputed = true;
}

void CSampleStatistics::ComputeIfStale()
{
    if (!bComputed)
        Compute();
}

int CSampleStatistics::GetCount() const
{
    return (int)vecSamples.size();
}

double CSampleStatistics::GetMin()
{
    ComputeIfStale();
    return dMin;
}

double CSampleStatistics::GetMax()
{
    ComputeIfStale();
    return dMax;
}

double CSampleStatistics::GetMean()
{
    ComputeIfStale();
    return dMean;
}

double CSampleStatistics::GetSigma()
{
    ComputeIfStale();
    return dSigma;
}

double CSampleStatistics::GetS()
{
    ComputeIfStale();
    return dS;
}

bool CSampleStatistics::IsComputed() const
{
    return bComputed;
}

void CSampleStatistics::Print(FILE* pStream, const char* szLabel)
{
    const int nCount = GetCount();
    std::fprintf(pStream, "%s sample size (N) = %d\n", szLabel, nCount);
    if (nCount >= 1)
    {
        std::fprintf(pStream, "%s minimum value  (min) = %g\n", szLabel, GetMin());
        std::fprintf(pStream, "%s maximum value  (max) = %g\n", szLabel, GetMax());
        std::fprintf(pStream, "%s mean value  (E) = %g\n", szLabel, GetMean());
    }
    else
    {
        std::fprintf(pStream, "%s minimum value  (min) = n/a\n", szLabel);
        std::fprintf(pStream, "%s maximum value  (max) = n/a\n", szLabel);
        std::fprintf(pStream, "%s mean value  (E) = n/a\n", szLabel);
    }
    // From two samples on, the divisor N - 1 is at least 1.
    if (nCount >= 2)
    {
        std::fprintf(pStream, "%s std. dev. (sigma) = %g\n", szLabel, GetSigma());
        std::fprintf(pStream, "%s sample std. dev (s) = %g\n", szLabel, GetS());
    }
    else
    {
        std::fprintf(pStream, "%s sample central moments are not available\n", szLabel);
    }
}
