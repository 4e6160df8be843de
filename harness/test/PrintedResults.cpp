/*
 * Turns the text that the scenarios print or write into structs, and reports a gtest failure
 * quoting the text when a line does not fit. Report files are read by fixed line position, while
 * console lines must match a whole regular expression built on one shared number pattern, so stray
 * text around a number fails too. A demo run passes through ScenarioLines, then ParseDemo, then
 * DemoRanToTheEnd, which adds the checks on numbering, stop reason and log. Outputs are filled as
 * parsing proceeds, so use them only after success.
 */
#include "PrintedResults.h"

#include <cmath>
#include <cstdlib>
#include <regex>

#include "TestSupport.h"

::testing::AssertionResult ParseReport(const std::string& strPath, CReport& report)
{
    const std::vector<std::string> vecLines = ReadLines(strPath);
    // Three series of six lines each. Demanding exactly 18 also keeps the index s * 6 + m below
    // within range.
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
            // szEnd is still NULL if the prefix was wrong or nothing followed it. Text that is no
            // number leaves szEnd at its first character, and trailing text leaves it before the
            // end, so both fail here. The isfinite test is needed because strtod accepts "nan" and
            // "inf".
            if (szEnd == NULL || *szEnd != '\0' || !std::isfinite(vecValues[m]))
                return ::testing::AssertionFailure() << strPath << ", line " << s * 6 + m + 1
                                                     << " is malformed: " << strLine;
        }
        // The order of kSeriesMeasures must stay that of the fields in CSeriesSummary, since
        // values are assigned by position.
        report[s] = CSeriesSummary{vecValues[0], vecValues[1], vecValues[2], vecValues[3], vecValues[4], vecValues[5]};
    }
    return ::testing::AssertionSuccess();
}

namespace
{
// A number as "%g" prints it, as a group.
const std::string kNumber = "(" + std::string(kNumberPattern) + ")";
}

bool ParseLabelledMotion(const std::string& strLine, const std::string& strLabel, std::array<double, 3>& vecMotion)
{
    static const std::regex motion("RotAngle = " + kNumber + " OffsX = " + kNumber + " OffsY = " + kNumber);
    if (strLine.compare(0, strLabel.size(), strLabel) != 0)
        return false;
    // Kept in a named string because match holds iterators into it, which the conversions below
    // still read.
    const std::string strMotion = strLine.substr(strLabel.size());
    std::smatch match;
    if (!std::regex_match(strMotion, match, motion))
        return false;
    for (int i = 0; i < 3; i++)
        vecMotion[i] = std::stod(match[i + 1]);
    return true;
}

bool ParseDemoIteration(const std::string& strLine, CDemoIteration& iteration)
{
    // Groups count from the left by opening parenthesis: 1 is the index, 2 the error, 3 to 5 the
    // step, 6 the whole text inside the printed parentheses, and 7 to 9 its three numbers.
    // kNumberPattern has no capturing group of its own; adding one would shift these indices.
    static const std::regex iterationLine("([0-9]+)\\. F=" + kNumber + " wz=" + kNumber + " tx=" + kNumber + " ty=" +
                                          kNumber + " (angle=" + kNumber + " offsx=" + kNumber + " offsy=" + kNumber +
                                          ")");
    std::smatch match;
    if (!std::regex_match(strLine, match, iterationLine))
        return false;
    iteration.nIndex = std::stoi(match[1]);
    // Kept as printed, not converted, so that DemoRanToTheEnd can compare it with the log
    // character by character.
    iteration.strError = match[2];
    for (int i = 0; i < 3; i++)
        iteration.vecStep[i] = std::stod(match[3 + i]);
    iteration.strMotion = match[6];
    iteration.dAngle = std::stod(match[7]);
    return true;
}

::testing::AssertionResult ParseDemo(const std::string& strStdout, CDemoTranscript& demo)
{
    std::vector<std::string> vecLines;
    ::testing::AssertionResult result = ScenarioLines(strStdout, kDemoHeading, vecLines);
    if (!result)
        return result;

    static const std::regex pixelMatchLine("Pixel match = " + kNumber);
    std::smatch match;
    size_t n = 0;
    if (vecLines.empty() || !ParseLabelledMotion(vecLines[0], "", demo.vecTrue))
        return ::testing::AssertionFailure() << "no true motion first:\n" << strStdout;
    demo.strTrueLine = vecLines[n++];

    demo.vecIterations.clear();
    CDemoIteration iteration;
    // The first line that is not an iteration ends the loop and is taken for the stop reason. A
    // malformed iteration line therefore shows up as a wrong line count below.
    for (; n < vecLines.size() && ParseDemoIteration(vecLines[n], iteration); n++)
        demo.vecIterations.push_back(iteration);

    // With the true motion and 7 iterations n is 8, so 12 lines are required. This check keeps the
    // four reads through n++ within range. No iterations at all is still accepted here;
    // DemoRanToTheEnd refuses that.
    if (vecLines.size() != n + 4)
        return ::testing::AssertionFailure() << "expected four result lines after " << n << " lines:\n" << strStdout;
    demo.strStopReason = vecLines[n++];
    if (!std::regex_match(vecLines[n++], match, pixelMatchLine))
        return ::testing::AssertionFailure() << "no pixel match line:\n" << strStdout;
    demo.dPixelMatch = std::stod(match[1]);
    demo.strTrueParameters = vecLines[n++];
    if (!ParseLabelledMotion(vecLines[n++], "Estimated parameters: ", demo.vecEstimated))
        return ::testing::AssertionFailure() << "no estimated parameters line:\n" << strStdout;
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

    // The log should hold the true motion line, then the index and error of each iteration: "0.
    // F=12.5 wz=..." on the console becomes "0 12.5".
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
    // The true parameters must repeat the first line verbatim after their label, so this compares
    // text and not parsed numbers.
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
    const std::string strTrueLabel = "True parameters: ";
    static const std::regex timeLine("Time = " + kNumber + " sec\\.");
    if (vecLines.size() < nFirst + kExperimentCount * kLinesPerExperiment)
        return ::testing::AssertionFailure() << "only " << vecLines.size() << " lines for a pass from line " << nFirst;

    vecExperiments.clear();
    for (int j = 0; j < kExperimentCount; j++)
    {
        const size_t n = nFirst + (size_t)j * kLinesPerExperiment;
        CExperiment experiment;
        std::smatch number, accuracy, time;
        if (!std::regex_match(vecLines[n], number, numberLine) ||
            !std::regex_match(vecLines[n + 1], accuracy, accuracyLine) ||
            !ParseLabelledMotion(vecLines[n + 2], strTrueLabel, experiment.vecTrue) ||
            !ParseLabelledMotion(vecLines[n + 3], "Estimated parameters: ", experiment.vecEstimated) ||
            !std::regex_match(vecLines[n + 4], time, timeLine))
            return ::testing::AssertionFailure() << "experiment " << j << " at line " << n << " is malformed:\n"
                                                 << vecLines[n] << "\n"
                                                 << vecLines[n + 1] << "\n"
                                                 << vecLines[n + 2] << "\n"
                                                 << vecLines[n + 3] << "\n"
                                                 << vecLines[n + 4];
        experiment.nNumber = std::stoi(number[1]);
        experiment.dAccuracy = std::stod(accuracy[1]);
        experiment.strTrue = vecLines[n + 2].substr(strTrueLabel.size());
        experiment.dTime = std::stod(time[1]);
        // Numbers restart at 0 in each pass, so they are compared with j whatever nFirst is.
        if (experiment.nNumber != j)
            return ::testing::AssertionFailure() << "experiment " << experiment.nNumber << " in place of " << j;
        vecExperiments.push_back(experiment);
    }
    return ::testing::AssertionSuccess();
}
