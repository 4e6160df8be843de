#include "SweepSummary.h"

#include <algorithm>
#include <cmath>

namespace
{
const double kPercent = 100.0;
const double kMillisecondsPerSecond = 1000.0;
const char* const kReferenceMethod = "ecc";

bool LessNanLast(double a, double b)
{
    return std::isnan(b) ? !std::isnan(a) : a < b;
}

// A column of the table; a dash where the method has no registrations (a shard that
// holds none of them).
void PrintValue(FILE* pStream, int nWidth, int nPrecision, double dValue)
{
    if (std::isnan(dValue))
        std::fprintf(pStream, " %*s", nWidth, "-");
    else
        std::fprintf(pStream, " %*.*f", nWidth, nPrecision, dValue);
}
}

double Quantile(std::vector<double> vecValues, double dFraction)
{
    if (vecValues.empty())
        return NAN;
    std::sort(vecValues.begin(), vecValues.end(), LessNanLast);
    const double dPosition = dFraction * (double)(vecValues.size() - 1);
    const size_t nBelow = (size_t)std::floor(dPosition);
    const size_t nAbove = std::min(nBelow + 1, vecValues.size() - 1);
    const double dWeight = dPosition - (double)nBelow;
    if (dWeight == 0)
        return vecValues[nBelow];
    return vecValues[nBelow] + dWeight * (vecValues[nAbove] - vecValues[nBelow]);
}

CSweepSummary::CSweepSummary(const CSweepSettings& settings)
    : vecMethods(settings.Methods()), vecShifts(settings.vecShifts), vecCells(vecMethods.size() * vecShifts.size())
{
}

const CSweepSummary::CCell& CSweepSummary::Cell(int nMethod, int nShift) const
{
    return vecCells[(size_t)nMethod * vecShifts.size() + (size_t)nShift];
}

void CSweepSummary::Add(const CSweepRow& row)
{
    CCell& cell = vecCells[(size_t)row.point.nMethod * vecShifts.size() + (size_t)row.point.nShift];
    cell.nSuccesses += row.bSuccess ? 1 : 0;
    cell.vecErrors.push_back(row.fError);
    cell.vecSeconds.push_back(row.dSeconds);
}

double CSweepSummary::SuccessRate(int nMethod, int nShift) const
{
    const CCell& cell = Cell(nMethod, nShift);
    return cell.vecErrors.empty() ? NAN : (double)cell.nSuccesses / (double)cell.vecErrors.size();
}

double CSweepSummary::SuccessRateUpTo(int nMethod, int nShift) const
{
    size_t nSuccesses = 0;
    size_t nCount = 0;
    for (size_t s = 0; s < vecShifts.size(); s++)
    {
        if (vecShifts[s] > vecShifts[nShift])
            continue;
        nSuccesses += (size_t)Cell(nMethod, (int)s).nSuccesses;
        nCount += Cell(nMethod, (int)s).vecErrors.size();
    }
    return nCount == 0 ? NAN : (double)nSuccesses / (double)nCount;
}

template <typename T>
std::vector<double> CSweepSummary::Pooled(int nMethod, int nShift, std::vector<T> CCell::*pValues) const
{
    std::vector<double> vecPooled;
    for (size_t s = 0; s < vecShifts.size(); s++)
    {
        if (nShift >= 0 && (int)s != nShift)
            continue;
        const std::vector<T>& vecValues = Cell(nMethod, (int)s).*pValues;
        vecPooled.insert(vecPooled.end(), vecValues.begin(), vecValues.end());
    }
    return vecPooled;
}

double CSweepSummary::ErrorQuantile(int nMethod, int nShift, double dFraction) const
{
    return Quantile(Pooled(nMethod, nShift, &CCell::vecErrors), dFraction);
}

double CSweepSummary::SecondsQuantile(int nMethod, int nShift, double dFraction) const
{
    return Quantile(Pooled(nMethod, nShift, &CCell::vecSeconds), dFraction);
}

void CSweepSummary::Print(FILE* pStream) const
{
    std::fprintf(pStream, "\nSuccess rate (%%, control-point error below %g px) up to each shift (px):\n",
                 kSweepSuccessPixels);
    std::fprintf(pStream, "%-16s", "method");
    for (float fShift : vecShifts)
    {
        char szHeader[32];
        std::snprintf(szHeader, sizeof szHeader, "<=%g", fShift);
        std::fprintf(pStream, " %6s", szHeader);
    }
    std::fprintf(pStream, " %12s %10s %8s\n", "median px", "median ms", "x ECC");

    const auto itReference = std::find(vecMethods.begin(), vecMethods.end(), kReferenceMethod);
    const double dReferenceSeconds =
        itReference == vecMethods.end() ? NAN : SecondsQuantile((int)(itReference - vecMethods.begin()), -1, 0.5);
    for (size_t m = 0; m < vecMethods.size(); m++)
    {
        std::fprintf(pStream, "%-16s", vecMethods[m].c_str());
        for (size_t s = 0; s < vecShifts.size(); s++)
            PrintValue(pStream, 6, 1, SuccessRateUpTo((int)m, (int)s) * kPercent);
        const double dSeconds = SecondsQuantile((int)m, -1, 0.5);
        PrintValue(pStream, 12, 4, ErrorQuantile((int)m, -1, 0.5));
        PrintValue(pStream, 10, 3, dSeconds * kMillisecondsPerSecond);
        PrintValue(pStream, 8, 3, dSeconds / dReferenceSeconds);
        std::fputc('\n', pStream);
    }
}
