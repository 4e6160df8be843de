/*
 * Turns a sweep summary into the numbers behind the plots in three steps: groups, tables, text.
 * SweepPlotGroups picks the panels, SweepPlotTables asks the summary for the values of each group,
 * and FormatPlotTable writes one table as text. The order of the groups becomes the order of the
 * blocks, so titles and blocks match only while both come from the same list. A table holds no
 * shifts itself: its rows follow summary.Shifts(), so it must be formatted with the summary it was
 * built from.
 */
#include "SweepPlotTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
// The normal quantile of a two-sided 95% interval.
const double kZ95 = 1.959963984540054;
const double kPercent = 100.0;

using CValue = std::function<double(int nMethod, int nShift, const CPlotGroup& group)>;

// Fills a table with one column per method by calling value for each group, shift and method. The
// nesting gives vecBlocks[group][shift][method], the layout that FormatPlotTable walks through.
CPlotTable Table(const CSweepSummary& summary, const std::vector<CPlotGroup>& vecGroups, const char* szFile,
                 const CValue& value)
{
    CPlotTable table;
    table.strFile = szFile;
    table.vecColumns = summary.Methods();
    for (const CPlotGroup& group : vecGroups)
    {
        table.vecBlocks.emplace_back();
        for (size_t s = 0; s < summary.Shifts().size(); s++)
        {
            table.vecBlocks.back().emplace_back();
            for (size_t m = 0; m < summary.Methods().size(); m++)
            {
                const double dValue = value((int)m, (int)s, group);
                // Infinities become NaN too, so the text holds either a finite number or the NaN
                // mark for these tables.
                table.vecBlocks.back().back().push_back(std::isfinite(dValue) ? dValue : NAN);
            }
        }
    }
    return table;
}

// Separate from Table because a method takes three columns here. The insertion order of names and
// values must agree: rate, low, high, method after method.
CPlotTable SuccessTable(const CSweepSummary& summary, const std::vector<CPlotGroup>& vecGroups)
{
    CPlotTable table;
    table.strFile = "sweep-success.dat";
    for (const std::string& strMethod : summary.Methods())
        table.vecColumns.insert(table.vecColumns.end(), {strMethod, strMethod + "_low", strMethod + "_high"});
    for (const CPlotGroup& group : vecGroups)
    {
        table.vecBlocks.emplace_back();
        for (size_t s = 0; s < summary.Shifts().size(); s++)
        {
            std::vector<double> vecRow;
            for (size_t m = 0; m < summary.Methods().size(); m++)
            {
                const double dCount = (double)summary.Registrations((int)m, (int)s, group.nPicture, group.nDistortion);
                const double dRate = summary.SuccessRate((int)m, (int)s, group.nPicture, group.nDistortion);
                double dLow = NAN;
                double dHigh = NAN;
                // The summary gives a rate, so the successes are recovered as rate times count:
                // 0.75 of 40 registrations is 30. With a count of 0 the bounds stay NaN.
                WilsonInterval(dRate * dCount, dCount, dLow, dHigh);
                vecRow.insert(vecRow.end(), {dRate * kPercent, dLow * kPercent, dHigh * kPercent});
            }
            table.vecBlocks.back().push_back(vecRow);
        }
    }
    return table;
}

// The group's registrations behind each point, as "n = 40" or "n = 13 to 14".
std::string PointCounts(const CSweepSummary& summary, int nPicture, int nDistortion)
{
    size_t nLeast = 0;
    size_t nMost = 0;
    for (size_t m = 0; m < summary.Methods().size(); m++)
        for (size_t s = 0; s < summary.Shifts().size(); s++)
        {
            const size_t nCount = summary.Registrations((int)m, (int)s, nPicture, nDistortion);
            // Points without registrations are left out of the minimum. While nMost is 0 nothing
            // has been counted yet, so the count is taken as it is: counts 0, 14, 13 give nLeast
            // 0, 14, 13 and the text "n = 13 to 14". nLeast must be updated before nMost, since it
            // tests the old value.
            nLeast = nMost == 0 || (nCount > 0 && nCount < nLeast) ? nCount : nLeast;
            nMost = std::max(nMost, nCount);
        }
    return "n = " + std::to_string(nLeast) + (nLeast == nMost ? std::string() : " to " + std::to_string(nMost)) +
           " registrations per point";
}

CPlotGroup Group(const CSweepSummary& summary, int nPicture, int nDistortion, const std::string& strWhat)
{
    return {nPicture, nDistortion, strWhat + ", " + PointCounts(summary, nPicture, nDistortion)};
}
}

void WilsonInterval(double dSuccesses, double dCount, double& dLow, double& dHigh)
{
    dLow = NAN;
    dHigh = NAN;
    // Written as a negation so that a NaN count also leaves both bounds NaN.
    if (!(dCount > 0))
        return;
    const double dRate = dSuccesses / dCount;
    const double dZ2 = kZ95 * kZ95;
    const double dDenominator = 1 + dZ2 / dCount;
    const double dCentre = (dRate + dZ2 / (2 * dCount)) / dDenominator;
    // The second term under the root keeps the interval open at the extremes. For 10 of 10 the
    // centre is about 0.861 and the half width 0.139, so the interval runs from about 0.72 to 1,
    // where a width from the rate alone would be 0.
    const double dHalf = kZ95 * std::sqrt(dRate * (1 - dRate) / dCount + dZ2 / (4 * dCount * dCount)) / dDenominator;
    // Rounding can push a bound slightly outside the range at 0 or all successes, hence the
    // clamps.
    dLow = std::max(0.0, dCentre - dHalf);
    dHigh = std::min(1.0, dCentre + dHalf);
}

std::vector<CPlotGroup> SweepPlotGroups(const CSweepSummary& summary)
{
    const std::vector<int> vecPictures = summary.PicturesWithRows();
    const std::vector<int> vecDistortions = summary.DistortionsWithRows();
    const int kPooled = CSweepSummary::kPooled;
    std::vector<CPlotGroup> vecGroups;
    // With a single distortion the loop gets an empty list, as its panel would repeat the pooled
    // one. Three distortions and two pictures give 3 + 2 + 1 = 6 groups, the pooled one last.
    for (int nDistortion : vecDistortions.size() > 1 ? vecDistortions : std::vector<int>())
        vecGroups.push_back(Group(summary, kPooled, nDistortion, "distortion " + summary.Distortions()[nDistortion]));
    for (int nPicture : vecPictures.size() > 1 ? vecPictures : std::vector<int>())
        vecGroups.push_back(Group(summary, nPicture, kPooled, summary.Pictures()[nPicture]));
    // A lone picture is named by its index in Pictures(), which need not be 0 when others have no
    // rows.
    std::string strPooled = vecPictures.size() == 1 ? summary.Pictures()[vecPictures[0]]
                                                    : "pooled over " + std::to_string(vecPictures.size()) + " pictures";
    if (vecDistortions.size() > 1)
        strPooled += ", pooled over " + std::to_string(vecDistortions.size()) + " distortions";
    vecGroups.push_back(Group(summary, kPooled, kPooled, strPooled));
    return vecGroups;
}

std::vector<CPlotTable> SweepPlotTables(const CSweepSummary& summary, const std::vector<CPlotGroup>& vecGroups)
{
    const auto median = [&summary](int m, int s, const CPlotGroup& g) {
        return summary.ErrorQuantile(m, s, 0.5, g.nPicture, g.nDistortion);
    };
    const auto p90 = [&summary](int m, int s, const CPlotGroup& g) {
        return summary.ErrorQuantile(m, s, 0.9, g.nPicture, g.nDistortion);
    };
    const auto time = [&summary](int m, int s, const CPlotGroup& g) {
        return summary.SecondsQuantile(m, s, 0.5, g.nPicture, g.nDistortion) * 1000.0;
    };
    // The file names here are repeated in kSweepPlotDirectoryFiles of SweepPlots.cpp; a change
    // must be made in both.
    return {SuccessTable(summary, vecGroups), Table(summary, vecGroups, "sweep-error-median.dat", median),
            Table(summary, vecGroups, "sweep-error-p90.dat", p90), Table(summary, vecGroups, "sweep-time.dat", time)};
}

std::string FormatPlotTable(const CSweepSummary& summary, const CPlotTable& table)
{
    std::string strText;
    for (const std::vector<std::vector<double>>& vecBlock : table.vecBlocks)
    {
        // The previous block already ended its last row with a newline, so two more make exactly
        // the two blank lines that separate blocks.
        strText += strText.empty() ? "shift" : "\n\nshift";
        for (const std::string& strColumn : table.vecColumns)
            strText += " " + strColumn;
        strText += "\n";
        for (size_t s = 0; s < vecBlock.size(); s++)
        {
            char szValue[32];
            std::snprintf(szValue, sizeof szValue, "%g", summary.Shifts()[s]);
            strText += szValue;
            for (double dValue : vecBlock[s])
            {
                std::snprintf(szValue, sizeof szValue, "%.6g", dValue);
                // printf may spell the value "nan" or "-nan" depending on the platform, so the
                // mark is written explicitly.
                strText += std::string(" ") + (std::isnan(dValue) ? "NaN" : szValue);
            }
            strText += "\n";
        }
    }
    return strText;
}
