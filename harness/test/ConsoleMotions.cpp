#include "ConsoleMotions.h"

#include <cstdio>

#include "TestSupport.h"

namespace
{
bool ReadMotion(const char* szText, CPrintedMotion* pMotion)
{
    return std::sscanf(szText, "RotAngle = %f OffsX = %f OffsY = %f", &pMotion->fAngle, &pMotion->fOffsX,
                       &pMotion->fOffsY) == 3;
}
}

bool ReadDemoTrueMotion(const std::string& strConsole, CPrintedMotion* pMotion)
{
    for (const std::string& strLine : SplitLines(strConsole))
    {
        if (ReadMotion(strLine.c_str(), pMotion))
            return true;
    }
    return false;
}

std::vector<CStep> ReadDemoSteps(const std::string& strConsole)
{
    std::vector<CStep> vecSteps;
    for (const std::string& strLine : SplitLines(strConsole))
    {
        int nIter;
        CStep step;
        if (std::sscanf(strLine.c_str(), "%d. F=%*f wz=%f tx=%f ty=%f", &nIter, &step.fWz, &step.fTx, &step.fTy) == 4)
            vecSteps.push_back(step);
    }
    return vecSteps;
}

std::vector<CPrintedMotion> ReadLabelledMotions(const std::string& strConsole, const std::string& strLabel)
{
    std::vector<CPrintedMotion> vecMotions;
    for (const std::string& strLine : SplitLines(strConsole))
    {
        CPrintedMotion motion;
        if (strLine.compare(0, strLabel.size(), strLabel) != 0)
            continue;
        if (ReadMotion(strLine.c_str() + strLabel.size(), &motion))
            vecMotions.push_back(motion);
    }
    return vecMotions;
}
