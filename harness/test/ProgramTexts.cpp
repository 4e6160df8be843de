#include "ProgramTexts.h"

#include <cmath>
#include <cstdlib>

#include "TestSupport.h"

// The console lines of a scenario: after the menu and its heading, up to the closing prompt.
::testing::AssertionResult ScenarioLines(const std::string& strStdout, const std::string& strHeading,
                                         std::vector<std::string>& vecLines)
{
    const std::string strPrefix = std::string(kMenu) + strHeading;
    const std::string strSuffix = kClosingPrompt;
    if (strStdout.compare(0, strPrefix.size(), strPrefix) != 0)
        return ::testing::AssertionFailure() << "no menu and heading at the start of:\n" << strStdout.substr(0, 500);
    if (strStdout.size() < strPrefix.size() + strSuffix.size() ||
        strStdout.compare(strStdout.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
        return ::testing::AssertionFailure() << "no closing prompt at the end of:\n"
                                             << strStdout.substr(strStdout.size() > 500 ? strStdout.size() - 500 : 0);
    vecLines = SplitLines(strStdout.substr(strPrefix.size(), strStdout.size() - strPrefix.size() - strSuffix.size()));
    return ::testing::AssertionSuccess();
}

std::string TooLargeError(int nWidth, int nHeight)
{
    return "Error: image Koala.jpg has " + std::to_string(nWidth) + " x " + std::to_string(nHeight) +
           " pixels, more than the 50000000 the program takes.\n";
}

::testing::AssertionResult ParseReport(const std::string& strPath, CReport& report)
{
    const std::vector<std::string> vecLines = ReadLines(strPath);
    if (vecLines.size() != 18)
        return ::testing::AssertionFailure() << strPath << " has " << vecLines.size() << " lines:\n"
                                             << ReadFileText(strPath);
    for (int s = 0; s < 3; s++)
    {
        double vecValues[6] = {};
        for (int m = 0; m < 6; m++)
        {
            const std::string& strLine = vecLines[s * 6 + m];
            const std::string strPrefix = std::string(kSeriesLabels[s]) + kSeriesMeasures[m];
            char* szEnd = NULL;
            if (strLine.compare(0, strPrefix.size(), strPrefix) == 0 && strLine.size() > strPrefix.size())
                vecValues[m] = std::strtod(strLine.c_str() + strPrefix.size(), &szEnd);
            if (szEnd == NULL || *szEnd != '\0' || !std::isfinite(vecValues[m]))
                return ::testing::AssertionFailure() << strPath << ", line " << s * 6 + m + 1
                                                     << " is malformed: " << strLine;
        }
        report[s] = CSeriesSummary{vecValues[0], vecValues[1], vecValues[2], vecValues[3], vecValues[4], vecValues[5]};
    }
    return ::testing::AssertionSuccess();
}
