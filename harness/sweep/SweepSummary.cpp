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
    : vecPictures(settings.vecPictures), vecMethods(settings.Methods()), vecShifts(settings.vecShifts),
      vecCells(vecPictures.size() * vecMethods.size() * vecShifts.size())
{
}

size_t CSweepSummary::CellIndex(int nPicture, int nMethod, int nShift) const
{
    return ((size_t)nPicture * vecMethods.size() + (size_t)nMethod) * vecShifts.size() + (size_t)nShift;
}

const CSweepSummary::CCell& CSweepSummary::Cell(int nPicture, int nMethod, int nShift) const
{
    return vecCells[CellIndex(nPicture, nMethod, nShift)];
}

void CSweepSummary::Add(const CSweepRow& row)
{
    CCell& cell = vecCells[CellIndex(row.point.nPicture, row.point.nMethod, row.point.nShift)];
    cell.nSuccesses += row.bSuccess ? 1 : 0;
    cell.vecErrors.push_back(row.fError);
    cell.vecSeconds.push_back(row.dSeconds);
}

template <typename F> std::pair<size_t, size_t> CSweepSummary::Counted(int nMethod, int nPicture, F bShift) const
{
    size_t nSuccesses = 0;
    size_t nCount = 0;
    for (size_t p = 0; p < vecPictures.size(); p++)
        for (size_t s = 0; s < vecShifts.size(); s++)
        {
            if ((nPicture != kPooled && (int)p != nPicture) || !bShift(s))
                continue;
            nSuccesses += (size_t)Cell((int)p, nMethod, (int)s).nSuccesses;
            nCount += Cell((int)p, nMethod, (int)s).vecErrors.size();
        }
    return {nSuccesses, nCount};
}

double CSweepSummary::SuccessRate(int nMethod, int nShift, int nPicture) const
{
    const auto [nSuccesses, nCount] = Counted(nMethod, nPicture, [nShift](size_t s) { return (int)s == nShift; });
    return nCount == 0 ? NAN : (double)nSuccesses / (double)nCount;
}

double CSweepSummary::SuccessRateUpTo(int nMethod, int nShift, int nPicture) const
{
    const auto [nSuccesses, nCount] =
        Counted(nMethod, nPicture, [this, nShift](size_t s) { return vecShifts[s] <= vecShifts[nShift]; });
    return nCount == 0 ? NAN : (double)nSuccesses / (double)nCount;
}

size_t CSweepSummary::Registrations(int nMethod, int nShift, int nPicture) const
{
    return Counted(nMethod, nPicture, [nShift](size_t s) { return (int)s == nShift; }).second;
}

std::vector<int> CSweepSummary::PicturesWithRows() const
{
    std::vector<int> vecWithRows;
    for (size_t p = 0; p < vecPictures.size(); p++)
        if (Count((int)p) > 0)
            vecWithRows.push_back((int)p);
    return vecWithRows;
}

size_t CSweepSummary::Count(int nPicture) const
{
    size_t nCount = 0;
    for (size_t m = 0; m < vecMethods.size(); m++)
        nCount += Counted((int)m, nPicture, [](size_t) { return true; }).second;
    return nCount;
}

template <typename T>
std::vector<double> CSweepSummary::Pooled(int nMethod, int nShift, int nPicture, std::vector<T> CCell::*pValues) const
{
    std::vector<double> vecPooled;
    for (size_t p = 0; p < vecPictures.size(); p++)
        for (size_t s = 0; s < vecShifts.size(); s++)
        {
            if ((nShift >= 0 && (int)s != nShift) || (nPicture != kPooled && (int)p != nPicture))
                continue;
            const std::vector<T>& vecValues = Cell((int)p, nMethod, (int)s).*pValues;
            vecPooled.insert(vecPooled.end(), vecValues.begin(), vecValues.end());
        }
    return vecPooled;
}

double CSweepSummary::ErrorQuantile(int nMethod, int nShift, double dFraction, int nPicture) const
{
    return Quantile(Pooled(nMethod, nShift, nPicture, &CCell::vecErrors), dFraction);
}

double CSweepSummary::SecondsQuantile(int nMethod, int nShift, double dFraction, int nPicture) const
{
    return Quantile(Pooled(nMethod, nShift, nPicture, &CCell::vecSeconds), dFraction);
}

void CSweepSummary::PrintBlock(FILE* pStream, int nPicture) const
{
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
        itReference == vecMethods.end()
            ? NAN
            : SecondsQuantile((int)(itReference - vecMethods.begin()), -1, 0.5, nPicture);
    for (size_t m = 0; m < vecMethods.size(); m++)
    {
        std::fprintf(pStream, "%-16s", vecMethods[m].c_str());
        for (size_t s = 0; s < vecShifts.size(); s++)
            PrintValue(pStream, 6, 1, SuccessRateUpTo((int)m, (int)s, nPicture) * kPercent);
        const double dSeconds = SecondsQuantile((int)m, -1, 0.5, nPicture);
        PrintValue(pStream, 12, 4, ErrorQuantile((int)m, -1, 0.5, nPicture));
        PrintValue(pStream, 10, 3, dSeconds * kMillisecondsPerSecond);
        PrintValue(pStream, 8, 3, dSeconds / dReferenceSeconds);
        std::fputc('\n', pStream);
    }
}

void CSweepSummary::Print(FILE* pStream) const
{
    std::fprintf(pStream, "\nSuccess rate (%%, control-point error below %g px) up to each shift (px):\n",
                 kSweepSuccessPixels);
    const std::vector<int> vecWithRows = PicturesWithRows();
    if (vecWithRows.size() <= 1)
    {
        PrintBlock(pStream, kPooled);
        return;
    }
    // Pictures differ in what they let a method find: each is shown alone before they are pooled.
    for (int nPicture : vecWithRows)
    {
        std::fprintf(pStream, "\n%s (%zu registrations):\n", vecPictures[nPicture].c_str(), Count(nPicture));
        PrintBlock(pStream, nPicture);
    }
    std::fprintf(pStream, "\npooled over the %zu pictures (%zu registrations):\n", vecWithRows.size(), Count());
    PrintBlock(pStream, kPooled);
}
