/*
 * Builds the text of a gnuplot script that draws success rate, error and time against shift, first
 * as PNG and then as SVG. SweepPlotScript writes the shared definitions first, because the plot
 * commands refer to them by name, and then has Plot write three plots per terminal. Drawn collects
 * the values, from which fixed ranges are chosen where autoscaling would not do. Gnuplot keeps its
 * settings from one plot to the next, so each plot sets its own axes again. At least one shift and
 * four tables are needed.
 */
#include "SweepPlotScript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Nothing of the user's input reaches gnuplot's command language but the subject, a
// single-quoted string: the method names, the column headers, are the program's own,
// and the ranges are numbers it writes.
const char* const kHead = R"gp(# Made by regbench sweep; run again with: gnuplot sweep-plots.gp
set datafile missing "NaN"
set datafile columnheaders
set key outside below center horizontal
set grid
set xlabel "shift of the region's centre (px)"
# The log scales draw errors below px_floor and times below ms_floor at the floor.
at_least(v, f) = v < f ? f : v
error_px(i) = at_least(column(i), px_floor)
time_ms(i) = at_least(column(i), ms_floor)
)gp";

// Colour-blind-safe colours, and dash patterns and point types that tell the methods apart without them.
const char* const kColours[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000", "#999999"};
const char* const kDashes[] = {"solid", "(16,6)", "(4,4)", "(16,6,4,6)", "(8,4,2,4,2,4)", "(24,8)", "(2,6)",
                               "(12,4,12,12)"};
const int kPoints[] = {4, 6, 8, 12, 10, 14, 1, 2};
// Styles indexes the three arrays above modulo this number, so each must hold at least that many
// entries.
const int kStyles = 8;

// Each plot's heading, its settings and its plot command for the block @INDEX@ of its tables.
const char* const kSuccessHeading = "Success rate against shift (control-point error below 1 px; bars: 95% Wilson "
                                    "interval)";
// Each method takes three columns after the shift: its rate and the two ends of its bar, so method
// 1 reads columns 5, 6 and 7. The function apart centres the methods on the shift: three of them
// sit at -1, 0 and +1 times the jitter. The log scale is unset because the SVG round follows the
// PNG round's log plots.
const char* const kSuccess = R"gp(set ylabel "success rate (%)"
set yrange [0:105]
unset logscale y
apart(i) = $1 + (i - (methods - 1) / 2.0) * jitter
plot for [i=0:methods-1] "sweep-success.dat" index @INDEX@ \
     using (apart(i)):(column(2+3*i)):(column(3+3*i)):(column(4+3*i)) \
     with yerrorlines linetype i+1 title columnheader(2+3*i)
)gp";

const char* const kErrorHeading = "Control-point error against shift: median, and 90th percentile (thin, no points)";
// Columns count from 2 here, so linetype i-1 gives a method the same style as linetype i+1 does in
// the success plot, where i counts from 0. The last NaN curve draws nothing and only puts the thin
// line's meaning into the key.
const char* const kError = R"gp(set ylabel "control-point error (px)"
set logscale y
plot for [i=2:methods+1] "sweep-error-median.dat" index @INDEX@ using 1:(error_px(i)) \
         with linespoints linetype i-1 title columnheader(i), \
     for [i=2:methods+1] "sweep-error-p90.dat" index @INDEX@ using 1:(error_px(i)) \
         with lines linetype i-1 linewidth 0.8 notitle, \
     NaN with lines linecolor rgb "#555555" linewidth 0.8 title "90th percentile"
)gp";

const char* const kTimeHeading = "Processor time per registration against shift (median)";
const char* const kTime = R"gp(set ylabel "processor time (ms)"
set logscale y
plot for [i=2:methods+1] "sweep-time.dat" index @INDEX@ using 1:(time_ms(i)) \
     with linespoints linetype i-1 title columnheader(i)
)gp";

// Panels a row at most.
const int kPanelColumns = 3;

// The terminal, the files' extension and the terminal's options after its size.
const char* const kTerminals[][3] = {{"pngcairo", "png", "font \",10\""}, {"svg", "svg", "font \"sans,10\" dynamic"}};

std::string Replaced(std::string strText, const std::string& strFrom, const std::string& strTo)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop for ever.
    for (size_t n = strText.find(strFrom); n != std::string::npos; n = strText.find(strFrom, n + strTo.size()))
        strText.replace(n, strFrom.size(), strTo);
    return strText;
}

// A gnuplot single-quoted string, in which only a doubled quote is special.
std::string Quoted(const std::string& strText)
{
    std::string strQuoted = "'";
    // A name such as it's becomes 'it''s'. Control characters turn into question marks, since a
    // line end would break the command. The cast keeps bytes above 127, as in UTF-8, from counting
    // as negative and being replaced too.
    for (char c : strText)
        strQuoted += c == '\'' ? std::string("''") : std::string(1, (unsigned char)c < 0x20 ? '?' : c);
    return strQuoted + "'";
}

std::string Styles(size_t nMethods)
{
    std::string strStyles;
    for (size_t i = 0; i < nMethods; i++)
    {
        char szLine[160];
        // Gnuplot numbers line types from 1, hence i + 1. The styles repeat after kStyles methods,
        // so the ninth looks like the first.
        std::snprintf(szLine, sizeof szLine,
                      "set linetype %zu linecolor rgb \"%s\" dashtype %s pointtype %d pointsize 1.1 linewidth 1.6\n",
                      i + 1, kColours[i % kStyles], kDashes[i % kStyles], kPoints[i % kStyles]);
        strStyles += szLine;
    }
    return strStyles;
}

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
    // NaN marks a missing value and is dropped, since it would upset the minimum and maximum taken
    // later. The floor matches what at_least does in the script, so the ranges fit the points as
    // drawn.
    std::vector<double> vecDrawn;
    for (const CPlotTable* pTable : vecTables)
        for (const std::vector<std::vector<double>>& vecBlock : pTable->vecBlocks)
            for (const std::vector<double>& vecRow : vecBlock)
                for (double dValue : vecRow)
                    if (!std::isnan(dValue))
                        vecDrawn.push_back(std::max(dValue, dFloor));
    return vecDrawn;
}

// Gnuplot cannot autoscale an axis of one value, nor one with none.
std::string ShiftRange(const std::vector<float>& vecShifts, const std::vector<double>& vecDrawn)
{
    const auto [itLow, itHigh] = std::minmax_element(vecShifts.begin(), vecShifts.end());
    // A single shift of 5 gives the range 4 to 6. With several shifts but nothing to draw, the
    // range spans the shifts themselves.
    if (vecShifts.size() == 1)
        return Range("x", *itLow - 1.0, *itHigh + 1.0);
    return vecDrawn.empty() ? Range("x", *itLow, *itHigh) : Autoscaled("x");
}

// The log axis of a plot's values.
std::string LogRange(const std::vector<double>& vecDrawn, double dFloor)
{
    // A log axis needs limits above zero, so dFloor must be positive. With no values the axis
    // covers three decades from the floor; a lone value of 0.5 gets 0.05 to 5, a decade either
    // way.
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

// One plot into its file: a panel per group, each titled with the heading and its subject.
std::string Plot(const char* szFile, const char* szHeading, const char* szPlot, const std::string& strRanges,
                 size_t nGroups, int nRows, int nColumns)
{
    std::string strPlot = std::string("set output \"") + szFile + "\"\n" + strRanges;
    // A single group needs no multiplot. The heading goes into a double-quoted gnuplot string,
    // where \n breaks the line, and the dot joins the subject to it; noenhanced shows underscores
    // and braces in the subject as typed.
    if (nGroups == 1)
        return strPlot + "set title \"" + szHeading + "\\n\".subject[1] noenhanced\n" +
               Replaced(szPlot, "@INDEX@", "0");
    strPlot += "set multiplot layout " + std::to_string(nRows) + "," + std::to_string(nColumns) + "\n";
    // Gnuplot's arrays count from 1 but its data blocks from 0, so group g takes subject g + 1 and
    // index g.
    for (size_t g = 0; g < nGroups; g++)
        strPlot += std::string("set title \"") + szHeading + "\\n\".subject[" + std::to_string(g + 1) +
                   "] noenhanced\n" + Replaced(szPlot, "@INDEX@", std::to_string(g));
    return strPlot + "unset multiplot\n";
}
}

std::string SweepPlotScript(const std::vector<float>& vecShifts, const std::vector<std::string>& vecMethods,
                            const std::vector<CPlotTable>& vecTables, const std::vector<std::string>& vecSubjects)
{
    const std::vector<double> vecSuccess = Drawn({&vecTables[0]}, 0);
    // Median and 90th percentile share one plot, so their values are pooled to choose one range
    // for both.
    const std::vector<double> vecErrors = Drawn({&vecTables[1], &vecTables[2]}, kPlotErrorFloorPx);
    const std::vector<double> vecTimes = Drawn({&vecTables[3]}, kPlotTimeFloorMs);
    // The methods' points at one shift set a little apart, so that their error bars do not hide each other.
    const auto [itLow, itHigh] = std::minmax_element(vecShifts.begin(), vecShifts.end());
    // The step is 0.4% of the shifts' span: shifts from 1 to 51 give 0.2 px. A single shift has no
    // span, so it takes a fixed step.
    const double dJitter = *itHigh > *itLow ? (*itHigh - *itLow) * 0.004 : 0.02;
    std::string strScript = kHead + Styles(vecMethods.size()) + Floor("px_floor", kPlotErrorFloorPx) +
                            Floor("ms_floor", kPlotTimeFloorMs) + Floor("jitter", dJitter) +
                            "methods = " + std::to_string(vecMethods.size()) + "\narray subject[" +
                            std::to_string(vecSubjects.size()) + "]\n";
    for (size_t g = 0; g < vecSubjects.size(); g++)
        strScript += "subject[" + std::to_string(g + 1) + "] = " + Quoted(vecSubjects[g]) + "\n";
    const size_t nGroups = vecSubjects.size();
    const int nColumns = (int)std::min<size_t>(nGroups, kPanelColumns);
    // The division rounds up: 4 groups give (4 + 2) / 3 = 2 rows, the second partly empty.
    const int nRows = (int)((nGroups + kPanelColumns - 1) / kPanelColumns);
    for (const auto& terminal : kTerminals)
    {
        const std::string strExt = terminal[1];
        // The image grows with the grid, so a panel keeps its size however many groups there are.
        strScript += "\nset terminal " + std::string(terminal[0]) + " size " +
                     std::to_string(kSweepPanelWidth * nColumns) + "," + std::to_string(kSweepPanelHeight * nRows) +
                     " " + terminal[2] + "\n";
        strScript += Plot(("sweep-success." + strExt).c_str(), kSuccessHeading, kSuccess,
                          ShiftRange(vecShifts, vecSuccess), nGroups, nRows, nColumns);
        // The y range is written even when it is autoscaled, because the success plot's 0 to 105
        // would otherwise still hold.
        strScript += Plot(("sweep-error." + strExt).c_str(), kErrorHeading, kError,
                          ShiftRange(vecShifts, vecErrors) + LogRange(vecErrors, kPlotErrorFloorPx), nGroups, nRows,
                          nColumns);
        strScript += Plot(("sweep-time." + strExt).c_str(), kTimeHeading, kTime,
                          ShiftRange(vecShifts, vecTimes) + LogRange(vecTimes, kPlotTimeFloorMs), nGroups, nRows,
                          nColumns);
    }
    return strScript;
}
