/*
 * Sorts the sweep's rows into one cell per picture, distortion, method and shift, and works out
 * rates, quantiles and the printed tables from them. Add is the only writer; the queries gather
 * the cells they need through Cells and compute afresh on each call, so they reflect the rows
 * added so far. A group without rows gives NaN, which passes through the arithmetic and is printed
 * as a dash.
 */
#include "SweepSummary.h"

#include <algorithm>
#include <cmath>

namespace
{
const double kPercent = 100.0;
const double kMillisecondsPerSecond = 1000.0;
// Looked up by exact spelling among the sweep's methods; without a match the "x ECC" column holds
// only dashes.
const char* const kReferenceMethod = "ecc";

// std::sort needs a consistent order, which plain < does not give with NaN. Here a number comes
// before NaN, NaN never comes before a number, and two NaNs count as equal.
bool LessNanLast(double a, double b)
{
    return std::isnan(b) ? !std::isnan(a) : a < b;
}

// A column of the table; a dash where the method has no registrations (a shard that
// holds none of them).
void PrintValue(FILE* pStream, int nWidth, int nPrecision, double dValue)
{
    // A dash also stands for a median that is itself NaN and for a ratio without a reference time.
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
    // dFraction must lie within 0 to 1, or the index leaves the vector. For 1, 2, 4, 8 and 0.5 the
    // position is 1.5, so the result is 2 + 0.5 * (4 - 2) = 3.
    const double dPosition = dFraction * (double)(vecValues.size() - 1);
    const size_t nBelow = (size_t)std::floor(dPosition);
    // At the last value there is no neighbour above, so it stands in for its own.
    const size_t nAbove = std::min(nBelow + 1, vecValues.size() - 1);
    const double dWeight = dPosition - (double)nBelow;
    // Needed for more than speed: 0 times a NaN neighbour is NaN. The median of 1, 2, NaN sits
    // exactly on 2 and must not be spoiled by the value after it.
    if (dWeight == 0)
        return vecValues[nBelow];
    return vecValues[nBelow] + dWeight * (vecValues[nAbove] - vecValues[nBelow]);
}

// vecCells is declared last, so the lists that give its size are already filled. Methods() turns
// an empty method list into the full one, so the table has a row for each.
CSweepSummary::CSweepSummary(const CSweepSettings& settings)
    : vecPictures(settings.vecPictures), vecDistortions(settings.vecDistortions), vecMethods(settings.Methods()),
      vecShifts(settings.vecShifts),
      vecCells(vecPictures.size() * vecDistortions.size() * vecMethods.size() * vecShifts.size())
{
}

size_t CSweepSummary::CellIndex(int nPicture, int nDistortion, int nMethod, int nShift) const
{
    // Shift varies fastest, then method, distortion and picture. With 2 distortions, 3 methods and
    // 10 shifts, picture 1, distortion 0, method 2, shift 4 gives group 2 and cell (2 * 3 + 2) *
    // 10 + 4 = 84.
    const size_t nGroup = (size_t)nPicture * vecDistortions.size() + (size_t)nDistortion;
    return (nGroup * vecMethods.size() + (size_t)nMethod) * vecShifts.size() + (size_t)nShift;
}

void CSweepSummary::Add(const CSweepRow& row)
{
    // The row's indices must come from the same settings as this summary, since nothing checks
    // them against the lists.
    CCell& cell = vecCells[CellIndex(row.point.nPicture, row.point.nDistortion, row.point.nMethod, row.point.nShift)];
    cell.nSuccesses += row.bSuccess ? 1 : 0;
    // Failed registrations are stored as well, so the length of vecErrors is the number of
    // registrations and the medians cover failures too.
    cell.vecErrors.push_back(row.fError);
    cell.vecSeconds.push_back(row.dSeconds);
}

std::vector<const CSweepSummary::CCell*> CSweepSummary::Cells(int nMethod, int nShift, int nPicture,
                                                                int nDistortion) const
{
    std::vector<const CCell*> vecFound;
    // The pointers stay valid because vecCells keeps its size after construction.
    for (size_t p = 0; p < vecPictures.size(); p++)
        for (size_t d = 0; d < vecDistortions.size(); d++)
            for (size_t s = 0; s < vecShifts.size(); s++)
                if ((nPicture == kPooled || (int)p == nPicture) && (nDistortion == kPooled || (int)d == nDistortion) &&
                    (nShift < 0 || (int)s == nShift))
                    vecFound.push_back(&vecCells[CellIndex((int)p, (int)d, nMethod, (int)s)]);
    return vecFound;
}

std::pair<size_t, size_t> CSweepSummary::Counted(int nMethod, int nShift, bool bUpTo, int nPicture,
                                                 int nDistortion) const
{
    size_t nSuccesses = 0;
    size_t nCount = 0;
    for (size_t s = 0; s < vecShifts.size(); s++)
    {
        // "Up to" goes by length, not by place in the list: with shifts 10, 2, 5, asking for 5
        // takes 2 and 5. nShift must be a real index here; a negative one does not mean all shifts
        // as it does in Cells.
        if (bUpTo ? vecShifts[s] > vecShifts[nShift] : (int)s != nShift)
            continue;
        for (const CCell* pCell : Cells(nMethod, (int)s, nPicture, nDistortion))
        {
            nSuccesses += (size_t)pCell->nSuccesses;
            nCount += pCell->vecErrors.size();
        }
    }
    return {nSuccesses, nCount};
}

double CSweepSummary::SuccessRate(int nMethod, int nShift, int nPicture, int nDistortion) const
{
    const auto [nSuccesses, nCount] = Counted(nMethod, nShift, false, nPicture, nDistortion);
    // NaN keeps "nothing was run" apart from a rate of 0, where everything failed.
    return nCount == 0 ? NAN : (double)nSuccesses / (double)nCount;
}

double CSweepSummary::SuccessRateUpTo(int nMethod, int nShift, int nPicture, int nDistortion) const
{
    const auto [nSuccesses, nCount] = Counted(nMethod, nShift, true, nPicture, nDistortion);
    return nCount == 0 ? NAN : (double)nSuccesses / (double)nCount;
}

size_t CSweepSummary::Registrations(int nMethod, int nShift, int nPicture, int nDistortion) const
{
    return Counted(nMethod, nShift, false, nPicture, nDistortion).second;
}

std::vector<int> CSweepSummary::PicturesWithRows() const
{
    std::vector<int> vecWithRows;
    for (size_t p = 0; p < vecPictures.size(); p++)
        if (Count((int)p) > 0)
            vecWithRows.push_back((int)p);
    return vecWithRows;
}

std::vector<int> CSweepSummary::DistortionsWithRows() const
{
    std::vector<int> vecWithRows;
    for (size_t d = 0; d < vecDistortions.size(); d++)
        if (Count(kPooled, (int)d) > 0)
            vecWithRows.push_back((int)d);
    return vecWithRows;
}

size_t CSweepSummary::Count(int nPicture, int nDistortion) const
{
    size_t nCount = 0;
    // Sums over all methods and, with -1, over all shifts.
    for (size_t m = 0; m < vecMethods.size(); m++)
        for (const CCell* pCell : Cells((int)m, -1, nPicture, nDistortion))
            nCount += pCell->vecErrors.size();
    return nCount;
}

// The member pointer picks errors or seconds, so both quantiles share one gathering loop; the
// float errors are widened to double on the way.
template <typename T>
std::vector<double> CSweepSummary::Pooled(int nMethod, int nShift, int nPicture, int nDistortion,
                                          std::vector<T> CCell::*pValues) const
{
    std::vector<double> vecPooled;
    for (const CCell* pCell : Cells(nMethod, nShift, nPicture, nDistortion))
        vecPooled.insert(vecPooled.end(), (pCell->*pValues).begin(), (pCell->*pValues).end());
    return vecPooled;
}

double CSweepSummary::ErrorQuantile(int nMethod, int nShift, double dFraction, int nPicture, int nDistortion) const
{
    return Quantile(Pooled(nMethod, nShift, nPicture, nDistortion, &CCell::vecErrors), dFraction);
}

double CSweepSummary::SecondsQuantile(int nMethod, int nShift, double dFraction, int nPicture, int nDistortion) const
{
    return Quantile(Pooled(nMethod, nShift, nPicture, nDistortion, &CCell::vecSeconds), dFraction);
}

void CSweepSummary::PrintBlock(FILE* pStream, int nPicture, int nDistortion) const
{
    std::fprintf(pStream, "%-16s", "method");
    for (float fShift : vecShifts)
    {
        char szHeader[32];
        // The mark and the number are joined first so that they are right-aligned as one, in the
        // same width of 6 as the rates below.
        std::snprintf(szHeader, sizeof szHeader, "<=%g", fShift);
        std::fprintf(pStream, " %6s", szHeader);
    }
    std::fprintf(pStream, " %12s %10s %8s\n", "median px", "median ms", "x ECC");

    const auto itReference = std::find(vecMethods.begin(), vecMethods.end(), kReferenceMethod);
    // The reference is taken over the same picture and distortion as the block, so the ratio
    // compares like with like.
    const double dReferenceSeconds =
        itReference == vecMethods.end()
            ? NAN
            : SecondsQuantile((int)(itReference - vecMethods.begin()), -1, 0.5, nPicture, nDistortion);
    for (size_t m = 0; m < vecMethods.size(); m++)
    {
        std::fprintf(pStream, "%-16s", vecMethods[m].c_str());
        for (size_t s = 0; s < vecShifts.size(); s++)
            PrintValue(pStream, 6, 1, SuccessRateUpTo((int)m, (int)s, nPicture, nDistortion) * kPercent);
        // The medians and the ratio cover all shifts, unlike the rates to their left. A median of
        // 0.012 s prints as 12.000 ms, and as 0.500 when ECC's is 0.024 s.
        const double dSeconds = SecondsQuantile((int)m, -1, 0.5, nPicture, nDistortion);
        PrintValue(pStream, 12, 4, ErrorQuantile((int)m, -1, 0.5, nPicture, nDistortion));
        PrintValue(pStream, 10, 3, dSeconds * kMillisecondsPerSecond);
        PrintValue(pStream, 8, 3, dSeconds / dReferenceSeconds);
        std::fputc('\n', pStream);
    }
}

void CSweepSummary::Print(FILE* pStream) const
{
    std::fprintf(pStream, "\nSuccess rate (%%, control-point error below %g px) up to each shift (px):\n",
                 kSweepSuccessPixels);
    const std::vector<int> vecPicturesWithRows = PicturesWithRows();
    const std::vector<int> vecDistortionsWithRows = DistortionsWithRows();
    // With at most one picture and one distortion holding rows, separate blocks would only repeat
    // the pooled one.
    if (vecPicturesWithRows.size() <= 1 && vecDistortionsWithRows.size() <= 1)
    {
        PrintBlock(pStream, kPooled, kPooled);
        return;
    }
    // Distortions and pictures differ in what they let a method find: each is shown alone before they are pooled.
    for (int nDistortion : vecDistortionsWithRows.size() > 1 ? vecDistortionsWithRows : std::vector<int>())
    {
        std::fprintf(pStream, "\ndistortion %s (%zu registrations):\n", vecDistortions[nDistortion].c_str(),
                     Count(kPooled, nDistortion));
        PrintBlock(pStream, kPooled, nDistortion);
    }
    for (int nPicture : vecPicturesWithRows.size() > 1 ? vecPicturesWithRows : std::vector<int>())
    {
        std::fprintf(pStream, "\n%s (%zu registrations):\n", vecPictures[nPicture].c_str(), Count(nPicture));
        PrintBlock(pStream, nPicture, kPooled);
    }
    const std::string strPictures = std::to_string(vecPicturesWithRows.size()) + " pictures";
    const std::string strDistortions = std::to_string(vecDistortionsWithRows.size()) + " distortions";
    // Names only the axes that were pooled: 3 pictures under one distortion read "3 pictures", and
    // with 2 distortions "3 pictures and 2 distortions".
    const std::string strPooled = vecDistortionsWithRows.size() <= 1 ? strPictures
                                  : vecPicturesWithRows.size() <= 1  ? strDistortions
                                                                     : strPictures + " and " + strDistortions;
    std::fprintf(pStream, "\npooled over the %s (%zu registrations):\n", strPooled.c_str(), Count());
    PrintBlock(pStream, kPooled, kPooled);
}
