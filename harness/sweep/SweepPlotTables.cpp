#include "SweepPlotTables.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
CPlotTable Table(const CSweepSummary& summary, const char* szFile, const std::function<double(int, int)>& value)
{
    CPlotTable table;
    table.strFile = szFile;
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
}

std::vector<CPlotTable> SweepPlotTables(const CSweepSummary& summary)
{
    const auto success = [&summary](int m, int s) { return summary.SuccessRate(m, s) * 100.0; };
    const auto median = [&summary](int m, int s) { return summary.ErrorQuantile(m, s, 0.5); };
    const auto p90 = [&summary](int m, int s) { return summary.ErrorQuantile(m, s, 0.9); };
    const auto time = [&summary](int m, int s) { return summary.SecondsQuantile(m, s, 0.5) * 1000.0; };
    return {Table(summary, "sweep-success.dat", success), Table(summary, "sweep-error-median.dat", median),
            Table(summary, "sweep-error-p90.dat", p90), Table(summary, "sweep-time.dat", time)};
}

std::string FormatPlotTable(const CSweepSummary& summary, const CPlotTable& table)
{
    std::string strText = "shift";
    for (const std::string& strMethod : summary.Methods())
        strText += " " + strMethod;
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
