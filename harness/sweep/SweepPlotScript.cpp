#include "SweepPlotScript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Nothing of the user's input reaches gnuplot's command language: the method names,
// the column headers, are the program's own, and the ranges are numbers it writes.
const char* const kHead = R"gp(# Made by regbench sweep; run again with: gnuplot sweep-plots.gp
set terminal pngcairo size 640,400 font ",10"
set datafile missing "NaN"
set key autotitle columnheader outside right top vertical
set grid
set xlabel "shift (px)"
)gp";

const char* const kSuccess = R"gp(
set output "sweep-success.png"
set title "Success rate against shift (control-point error below 1 px)"
set ylabel "success rate (%)"
set yrange [0:105]
plot for [i=2:*] "sweep-success.dat" using 1:i with linespoints linewidth 2
)gp";

const char* const kFloors = R"gp(
# The log scales draw errors below px_floor and times below ms_floor at the floor.
at_least(v, f) = v < f ? f : v
error_px(i) = at_least(column(i), px_floor)
time_ms(i) = at_least(column(i), ms_floor)
set logscale y
)gp";

const char* const kError = R"gp(
set output "sweep-error.png"
set title "Control-point error against shift: median (solid), 90th percentile (dashed)"
set ylabel "control-point error (px)"
plot for [i=2:*] "sweep-error-median.dat" using 1:(error_px(i)) with linespoints linewidth 2 linecolor i-1, \
     for [i=2:*] "sweep-error-p90.dat" using 1:(error_px(i)) with lines dashtype 2 linewidth 1.5 linecolor i-1 notitle
)gp";

const char* const kTime = R"gp(
set output "sweep-time.png"
set title "Processor time per registration against shift (median)"
set ylabel "processor time (ms)"
plot for [i=2:*] "sweep-time.dat" using 1:(time_ms(i)) with linespoints linewidth 2
)gp";

std::string Range(const char* szAxis, double dLow, double dHigh)
{
    char szLine[96];
    std::snprintf(szLine, sizeof szLine, "set %srange [%.9g:%.9g]\n", szAxis, dLow, dHigh);
    return szLine;
}

std::string Autoscaled(const char* szAxis)
{
    return std::string("set ") + szAxis + "range [*:*]\n";
}

// The values a plot draws, at least dFloor.
std::vector<double> Drawn(const std::vector<const CPlotTable*>& vecTables, double dFloor)
{
    std::vector<double> vecDrawn;
    for (const CPlotTable* pTable : vecTables)
        for (const std::vector<double>& vecRow : pTable->vecValues)
            for (double dValue : vecRow)
                if (!std::isnan(dValue))
                    vecDrawn.push_back(std::max(dValue, dFloor));
    return vecDrawn;
}

// Gnuplot cannot autoscale an axis of one value, nor one with none.
std::string ShiftRange(const std::vector<float>& vecShifts, const std::vector<double>& vecDrawn)
{
    const auto [itLow, itHigh] = std::minmax_element(vecShifts.begin(), vecShifts.end());
    if (vecShifts.size() == 1)
        return Range("x", *itLow - 1.0, *itHigh + 1.0);
    return vecDrawn.empty() ? Range("x", *itLow, *itHigh) : Autoscaled("x");
}

// The log axis of a plot's values.
std::string LogRange(const std::vector<double>& vecDrawn, double dFloor)
{
    if (vecDrawn.empty())
        return Range("y", dFloor, dFloor * 1000.0);
    const auto [itLow, itHigh] = std::minmax_element(vecDrawn.begin(), vecDrawn.end());
    return *itLow == *itHigh ? Range("y", *itLow / 10.0, *itHigh * 10.0) : Autoscaled("y");
}

std::string Floor(const char* szName, double dFloor)
{
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "%s = %.9g\n", szName, dFloor);
    return szLine;
}
}

std::string SweepPlotScript(const std::vector<float>& vecShifts, const std::vector<CPlotTable>& vecTables)
{
    const std::vector<double> vecSuccess = Drawn({&vecTables[0]}, 0);
    const std::vector<double> vecErrors = Drawn({&vecTables[1], &vecTables[2]}, kPlotErrorFloorPx);
    const std::vector<double> vecTimes = Drawn({&vecTables[3]}, kPlotTimeFloorMs);
    return kHead + ShiftRange(vecShifts, vecSuccess) + kSuccess + kFloors + Floor("px_floor", kPlotErrorFloorPx) +
           Floor("ms_floor", kPlotTimeFloorMs) + ShiftRange(vecShifts, vecErrors) +
           LogRange(vecErrors, kPlotErrorFloorPx) + kError + ShiftRange(vecShifts, vecTimes) +
           LogRange(vecTimes, kPlotTimeFloorMs) + kTime;
}
