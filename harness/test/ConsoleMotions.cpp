/*
 * Turns captured console text into float motions and steps. The readers split the text into lines,
 * let the shared parsers decide which lines count, and narrow the parsed doubles to float. Lines
 * that don't parse are skipped without an error, so a false return or an empty vector is the only
 * sign that nothing matched.
 */
#include "ConsoleMotions.h"

#include <array>

#include "PrintedResults.h"
#include "TestSupport.h"

namespace
{
CPrintedMotion ToPrintedMotion(const std::array<double, 3>& vecMotion)
{
    return CPrintedMotion{(float)vecMotion[0], (float)vecMotion[1], (float)vecMotion[2]};
}
}

// Stops at the first line that parses; when it returns false, *pMotion is left as the caller set
// it.
bool ReadDemoTrueMotion(const std::string& strConsole, CPrintedMotion* pMotion)
{
    std::array<double, 3> vecMotion;
    for (const std::string& strLine : SplitLines(strConsole))
    {
        if (!ParseLabelledMotion(strLine, "", vecMotion))
            continue;
        *pMotion = ToPrintedMotion(vecMotion);
        return true;
    }
    return false;
}

std::vector<CStep> ReadDemoSteps(const std::string& strConsole)
{
    std::vector<CStep> vecSteps;
    CDemoIteration iteration;
    for (const std::string& strLine : SplitLines(strConsole))
    {
        if (ParseDemoIteration(strLine, iteration))
            vecSteps.push_back(
                CStep{(float)iteration.vecStep[0], (float)iteration.vecStep[1], (float)iteration.vecStep[2]});
    }
    return vecSteps;
}

std::vector<CPrintedMotion> ReadLabelledMotions(const std::string& strConsole, const std::string& strLabel)
{
    std::vector<CPrintedMotion> vecMotions;
    std::array<double, 3> vecMotion;
    for (const std::string& strLine : SplitLines(strConsole))
    {
        if (ParseLabelledMotion(strLine, strLabel, vecMotion))
            vecMotions.push_back(ToPrintedMotion(vecMotion));
    }
    return vecMotions;
}
