#include "ProgramTexts.h"

#include <cmath>
#include <cstdlib>
#include <regex>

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

namespace
{
// A number as "%g" prints it, as a group.
const std::string kNumber = "(" + std::string(kNumberPattern) + ")";
}

::testing::AssertionResult ParseDemo(const std::string& strStdout, CDemoTranscript& demo)
{
    std::vector<std::string> vecLines;
    ::testing::AssertionResult result = ScenarioLines(strStdout, kDemoHeading, vecLines);
    if (!result)
        return result;

    const std::regex trueLine("RotAngle = " + kNumber + " OffsX = " + kNumber + " OffsY = " + kNumber);
    const std::regex iterationLine("([0-9]+)\\. F=" + kNumber + " wz=" + kNumber + " tx=" + kNumber + " ty=" +
                                   kNumber + " (angle=" + kNumber + " offsx=" + kNumber + " offsy=" + kNumber + ")");
    const std::regex pixelMatchLine("Pixel match = " + kNumber);
    const std::regex estimatedLine("Estimated parameters: RotAngle = " + kNumber + " OffsX = " + kNumber +
                                   " OffsY = " + kNumber);
    std::smatch match;
    size_t n = 0;
    if (vecLines.empty() || !std::regex_match(vecLines[0], match, trueLine))
        return ::testing::AssertionFailure() << "no true motion first:\n" << strStdout;
    demo.strTrueLine = vecLines[n++];
    for (int i = 0; i < 3; i++)
        demo.vecTrue[i] = std::stod(match[i + 1]);

    demo.vecIterations.clear();
    while (n < vecLines.size() && std::regex_match(vecLines[n], match, iterationLine))
    {
        CDemoIteration iteration;
        iteration.nIndex = std::stoi(match[1]);
        iteration.strError = match[2];
        for (int i = 0; i < 3; i++)
            iteration.vecStep[i] = std::stod(match[3 + i]);
        iteration.strMotion = match[6];
        iteration.dAngle = std::stod(match[7]);
        demo.vecIterations.push_back(iteration);
        n++;
    }

    if (vecLines.size() != n + 4)
        return ::testing::AssertionFailure() << "expected four result lines after " << n << " lines:\n" << strStdout;
    demo.strStopReason = vecLines[n++];
    if (!std::regex_match(vecLines[n++], match, pixelMatchLine))
        return ::testing::AssertionFailure() << "no pixel match line:\n" << strStdout;
    demo.dPixelMatch = std::stod(match[1]);
    demo.strTrueParameters = vecLines[n++];
    if (!std::regex_match(vecLines[n++], match, estimatedLine))
        return ::testing::AssertionFailure() << "no estimated parameters line:\n" << strStdout;
    for (int i = 0; i < 3; i++)
        demo.vecEstimated[i] = std::stod(match[i + 1]);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DemoRanToTheEnd(const std::string& strStdout, const std::string& strLogPath,
                                           CDemoTranscript& demo)
{
    ::testing::AssertionResult result = ParseDemo(strStdout, demo);
    if (!result)
        return result;
    static const std::regex trueLine(kDemoTrueMotionPattern);
    static const std::regex stopReason("Max\\. iters reached|Accuracy reached|Oscillations detected");
    if (!std::regex_match(demo.strTrueLine, trueLine))
        return ::testing::AssertionFailure() << "no true motion first:\n" << strStdout;

    std::vector<std::string> vecExpectedLog{demo.strTrueLine};
    for (size_t i = 0; i < demo.vecIterations.size(); i++)
    {
        if (demo.vecIterations[i].nIndex != (int)i)
            return ::testing::AssertionFailure() << "iteration " << demo.vecIterations[i].nIndex << " in place of "
                                                 << i << ":\n"
                                                 << strStdout;
        vecExpectedLog.push_back(std::to_string(i) + " " + demo.vecIterations[i].strError);
    }
    const size_t nIterations = demo.vecIterations.size();
    if (nIterations < 1 || nIterations > (size_t)kMaxOuterIterations ||
        !std::regex_match(demo.strStopReason, stopReason) ||
        demo.strTrueParameters != "True parameters: " + demo.strTrueLine)
        return ::testing::AssertionFailure() << "expected 1 to " << kMaxOuterIterations
                                             << " iteration lines, then the stop reason and three result lines:\n"
                                             << strStdout;
    if (ReadLines(strLogPath) != vecExpectedLog)
        return ::testing::AssertionFailure() << "the log does not match the console:\n" << ReadFileText(strLogPath);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ParsePass(const std::vector<std::string>& vecLines, size_t nFirst,
                                     std::vector<CExperiment>& vecExperiments)
{
    static const std::regex numberLine("Image registration experiment ([0-9]+)\\.");
    static const std::regex accuracyLine("Control point match accuracy = " + kNumber);
    static const std::regex trueLine("True parameters: (RotAngle = " + kNumber + " OffsX = " + kNumber +
                                     " OffsY = " + kNumber + ")");
    static const std::regex estimatedLine("Estimated parameters: RotAngle = " + kNumber + " OffsX = " + kNumber +
                                          " OffsY = " + kNumber);
    static const std::regex timeLine("Time = " + kNumber + " sec\\.");
    if (vecLines.size() < nFirst + kExperimentCount * kLinesPerExperiment)
        return ::testing::AssertionFailure() << "only " << vecLines.size() << " lines for a pass from line " << nFirst;

    vecExperiments.clear();
    for (int j = 0; j < kExperimentCount; j++)
    {
        const size_t n = nFirst + (size_t)j * kLinesPerExperiment;
        std::smatch number, accuracy, truth, estimate, time;
        if (!std::regex_match(vecLines[n], number, numberLine) ||
            !std::regex_match(vecLines[n + 1], accuracy, accuracyLine) ||
            !std::regex_match(vecLines[n + 2], truth, trueLine) ||
            !std::regex_match(vecLines[n + 3], estimate, estimatedLine) ||
            !std::regex_match(vecLines[n + 4], time, timeLine))
            return ::testing::AssertionFailure() << "experiment " << j << " at line " << n << " is malformed:\n"
                                                 << vecLines[n] << "\n"
                                                 << vecLines[n + 1] << "\n"
                                                 << vecLines[n + 2] << "\n"
                                                 << vecLines[n + 3] << "\n"
                                                 << vecLines[n + 4];
        CExperiment experiment;
        experiment.nNumber = std::stoi(number[1]);
        experiment.dAccuracy = std::stod(accuracy[1]);
        experiment.strTrue = truth[1];
        for (int i = 0; i < 3; i++)
        {
            experiment.vecTrue[i] = std::stod(truth[2 + i]);
            experiment.vecEstimated[i] = std::stod(estimate[1 + i]);
        }
        experiment.dTime = std::stod(time[1]);
        if (experiment.nNumber != j)
            return ::testing::AssertionFailure() << "experiment " << experiment.nNumber << " in place of " << j;
        vecExperiments.push_back(experiment);
    }
    return ::testing::AssertionSuccess();
}
