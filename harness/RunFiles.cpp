/*
 * Places a run's output files in the chosen directory, adding a slash only where none ends it.
 */
#include "RunFiles.h"

std::string CRunFiles::OutputPath(const char* szName) const
{
    if (strOutputDir.empty())
        return szName;
    if (strOutputDir.back() == '/')
        return strOutputDir + szName;
    return strOutputDir + "/" + szName;
}
