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

CPlotTable Table(const CSweepSummary& summary, const char* szFile, const std::function<double(int, int)>& value)
{
    CPlotTable table;
    table.strFile = szFile;
    table.vecColumns = summary.Methods();
    for (size_t s = 0; s < summary.Shifts().size(); s++)
    {
        table.vecValues.emplace_back();
        for (size_t m = 0; m < summary.Methods().size(); m++)
        {
            const double dValue = value((int)m, (int)s);
            table.vecValues.back().push_back(std::isfinite(dValue) ? dValue : NAN);
        }
    }
    return table;
}

CPlotTable SuccessTable(const CSweepSummary& summary)
{
    CPlotTable table;
    table.strFile = "sweep-success.dat";
    for (const std::string& strMethod : summary.Methods())
        table.vecColumns.insert(table.vecColumns.end(), {strMethod, strMethod + "_low", strMethod + "_high"});
    for (size_t s = 0; s < summary.Shifts().size(); s++)
    {
        table.vecValues.emplace_back();
        for (size_t m = 0; m < summary.Methods().size(); m++)
        {
            const double dCount = (double)summary.Registrations((int)m, (int)s);
            const double dRate = summary.SuccessRate((int)m, (int)s);
            double dLow = NAN;
            double dHigh = NAN;
            WilsonInterval(dRate * dCount, dCount, dLow, dHigh);
            table.vecValues.back().insert(table.vecValues.back().end(),
                                          {dRate * kPercent, dLow * kPercent, dHigh * kPercent});
        }
    }
    return table;
}
}

void WilsonInterval(double dSuccesses, double dCount, double& dLow, double& dHigh)
{
    dLow = NAN;
    dHigh = NAN;
    if (!(dCount > 0))
        return;
    const double dRate = dSuccesses / dCount;
    const double dZ2 = kZ95 * kZ95;
    const double dDenominator = 1 + dZ2 / dCount;
    const double dCentre = (dRate + dZ2 / (2 * dCount)) / dDenominator;
    const double dHalf = kZ95 * std::sqrt(dRate * (1 - dRate) / dCount + dZ2 / (4 * dCount * dCount)) / dDenominator;
    dLow = std::max(0.0, dCentre - dHalf);
    dHigh = std::min(1.0, dCentre + dHalf);
}

std::vector<CPlotTable> SweepPlotTables(const CSweepSummary& summary)
{
    const auto median = [&summary](int m, int s) { return summary.ErrorQuantile(m, s, 0.5); };
    const auto p90 = [&summary](int m, int s) { return summary.ErrorQuantile(m, s, 0.9); };
    const auto time = [&summary](int m, int s) { return summary.SecondsQuantile(m, s, 0.5) * 1000.0; };
    return {SuccessTable(summary), Table(summary, "sweep-error-median.dat", median),
            Table(summary, "sweep-error-p90.dat", p90), Table(summary, "sweep-time.dat", time)};
}

std::string FormatPlotTable(const CSweepSummary& summary, const CPlotTable& table)
{
    std::string strText = "shift";
    for (const std::string& strColumn : table.vecColumns)
        strText += " " + strColumn;
    strText += "\n";
    for (size_t s = 0; s < table.vecValues.size(); s++)
    {
        char szValue[32];
        std::snprintf(szValue, sizeof szValue, "%g", summary.Shifts()[s]);
        strText += szValue;
        for (double dValue : table.vecValues[s])
        {
            std::snprintf(szValue, sizeof szValue, "%.6g", dValue);
            strText += std::string(" ") + (std::isnan(dValue) ? "NaN" : szValue);
        }
        strText += "\n";
    }
    return strText;
}
