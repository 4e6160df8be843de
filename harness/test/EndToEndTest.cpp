// End-to-end tests: the built program runs in a scratch working directory with the
// menu choice fed on standard input, as its users run it; its console and the files
// it writes are compared with what they rely on.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ProgramTexts.h"
#include "TestSupport.h"

namespace
{
// The program's own stderr line when it runs without a display.
const char* const kNoWindowsNotice = "windows are not shown";

const int kTimeoutSeconds = 60;
const int kExperimentCount = 100;
const int kLinesPerExperiment = 5;
const int kMaxOuterIterations = 100;
const double kPi = 3.14159265358979323846;

// A number as "%g" prints it.
const std::string kNumber = "(-?[0-9]+(?:\\.[0-9]+)?(?:e[-+][0-9]+)?)";

std::string CorrectnessOutput(const std::string& strCheckLines = "")
{
    return std::string(kMenu) + kCorrectnessHeading + strCheckLines + kCorrectnessEnd + kClosingPrompt;
}

size_t CountOccurrences(const std::string& strText, const std::string& strPart)
{
    size_t nCount = 0;
    for (size_t nPos = strText.find(strPart); nPos != std::string::npos; nPos = strText.find(strPart, nPos + 1))
        nCount++;
    return nCount;
}

::testing::AssertionResult Finished(const CProgramRun& run)
{
    if (run.bTimedOut)
        return ::testing::AssertionFailure() << "the program timed out; stdout:\n" << run.strStdout.substr(0, 2000);
    if (run.nExitCode != 0)
        return ::testing::AssertionFailure() << "exit code " << run.nExitCode << "; stderr:\n" << run.strStderr;
    return ::testing::AssertionSuccess();
}

CProgramRun RunIn(const CScratchDirectory& scratch, const std::string& strInput)
{
    return RunProgram(scratch.Path(), strInput, kTimeoutSeconds);
}

// strLine = strPrefix followed by one number and nothing else.
bool ParseValue(const std::string& strLine, const std::string& strPrefix, double& dValue)
{
    if (strLine.compare(0, strPrefix.size(), strPrefix) != 0 || strLine.size() == strPrefix.size())
        return false;
    const char* szNumber = strLine.c_str() + strPrefix.size();
    char* szEnd = NULL;
    dValue = std::strtod(szNumber, &szEnd);
    return *szEnd == '\0';
}

// Replaces the scratch directory's picture by the default one resized.
void WriteResizedPicture(const CScratchDirectory& scratch, int nWidth, int nHeight)
{
    const cv::Mat picture = cv::imread(PicturePath(), cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    cv::Mat resized;
    cv::resize(picture, resized, cv::Size(nWidth, nHeight));
    ASSERT_TRUE(cv::imwrite(scratch.File(kPictureName), resized));
}

// ---- Menu choice and closing prompt ----

struct CChoiceCase
{
    const char* szName;
    const char* szInput;
    bool bNoInput;
};

void PrintTo(const CChoiceCase& choiceCase, std::ostream* pStream)
{
    *pStream << choiceCase.szName;
}

class CCorrectnessChoiceTest : public ::testing::TestWithParam<CChoiceCase>
{
};

// Only 1 and 2 select a scenario; every other answer, readable or not, runs the
// self-checks, which with the default picture pass without a word.
TEST_P(CCorrectnessChoiceTest, RunsTheSelfChecksSilently)
{
    CScratchDirectory scratch;
    const CProgramRun run = RunProgram(scratch.Path(), GetParam().szInput, kTimeoutSeconds, GetParam().bNoInput);
    ASSERT_TRUE(Finished(run));
    EXPECT_EQ(CorrectnessOutput(), run.strStdout);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CCorrectnessChoiceTest,
    ::testing::Values(CChoiceCase{"Three", "3\n", false}, CChoiceCase{"Zero", "0\n", false},
                      CChoiceCase{"MinusOne", "-1\n", false}, CChoiceCase{"FortyTwo", "42\n", false},
                      CChoiceCase{"NoNumber", "abc\n", false}, CChoiceCase{"EmptyInput", "", false},
                      CChoiceCase{"NoStandardInput", "", true},
                      CChoiceCase{"AboveIntRange", "99999999999999999999\n", false},
                      CChoiceCase{"BelowIntRange", "-99999999999999999999\n", false},
                      CChoiceCase{"TrailingWordsThenKey", "3 trailing words\nX", false}),
    [](const ::testing::TestParamInfo<CChoiceCase>& paramInfo) { return std::string(paramInfo.param.szName); });

// The program with its standard input on a pipe that the test keeps open, so that a
// program waiting for more input shows as still running.
class CInteractiveProgram
{
public:
    explicit CInteractiveProgram(const CScratchDirectory& scratch) : strConsolePath(scratch.File("console.txt"))
    {
        // A write to a program that has already ended must fail the test, not kill it.
        signal(SIGPIPE, SIG_IGN);
        int nPipeEnds[2];
        if (pipe(nPipeEnds) != 0)
            throw std::runtime_error("cannot create a pipe");
        const std::string strExecutable = ExecutablePath();
        const std::string strDirectory = scratch.Path();
        nPid = fork();
        if (nPid < 0)
            throw std::runtime_error("cannot fork");
        if (nPid == 0)
        {
            const int nConsole = open(strConsolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int nNull = open("/dev/null", O_WRONLY);
            if (nConsole < 0 || nNull < 0 || dup2(nPipeEnds[0], STDIN_FILENO) < 0 ||
                dup2(nConsole, STDOUT_FILENO) < 0 || dup2(nNull, STDERR_FILENO) < 0 ||
                chdir(strDirectory.c_str()) != 0)
                _exit(127);
            close(nPipeEnds[0]);
            close(nPipeEnds[1]);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            execl(strExecutable.c_str(), strExecutable.c_str(), (char*)NULL);
            _exit(127);
        }
        close(nPipeEnds[0]);
        nInput = nPipeEnds[1];
    }

    ~CInteractiveProgram()
    {
        close(nInput);
        if (!bEnded)
        {
            kill(nPid, SIGKILL);
            int nStatus;
            waitpid(nPid, &nStatus, 0);
        }
    }

    CInteractiveProgram(const CInteractiveProgram&) = delete;
    CInteractiveProgram& operator=(const CInteractiveProgram&) = delete;

    bool Type(const std::string& strText)
    {
        return write(nInput, strText.data(), strText.size()) == (ssize_t)strText.size();
    }

    std::string Console() const { return ReadFileText(strConsolePath); }

    // True once the console holds exactly strText, within nTimeoutMs.
    bool WaitForConsole(const std::string& strText, int nTimeoutMs) const
    {
        for (int nWaited = 0; nWaited < nTimeoutMs; nWaited += kPollMs)
        {
            if (Console() == strText)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        return Console() == strText;
    }

    // True once the program has ended, within nTimeoutMs; nExitCode is then its exit code.
    bool WaitForEnd(int nTimeoutMs, int& nExitCode)
    {
        for (int nWaited = 0; !bEnded && nWaited <= nTimeoutMs; nWaited += kPollMs)
        {
            int nStatus = 0;
            if (waitpid(nPid, &nStatus, WNOHANG) == nPid)
            {
                bEnded = true;
                nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            }
        }
        return bEnded;
    }

private:
    static constexpr int kPollMs = 20;
    std::string strConsolePath;
    pid_t nPid = -1;
    int nInput = -1;
    bool bEnded = false;
};

struct CKeyCase
{
    const char* szName;
    const char* szChoiceLine;
    const char* szKey;
};

void PrintTo(const CKeyCase& keyCase, std::ostream* pStream)
{
    *pStream << keyCase.szName;
}

class CClosingPromptTest : public ::testing::TestWithParam<CKeyCase>
{
};

// The rest of the choice's line, its line end included, must not count as the key.
TEST_P(CClosingPromptTest, WaitsForOneMoreKeyAfterTheChoicesLine)
{
    CScratchDirectory scratch;
    CInteractiveProgram program(scratch);
    ASSERT_TRUE(program.Type(GetParam().szChoiceLine));
    ASSERT_TRUE(program.WaitForConsole(CorrectnessOutput(), 20000)) << program.Console();

    // Ample time for a program that did not wait to have ended.
    int nExitCode = -1;
    EXPECT_FALSE(program.WaitForEnd(500, nExitCode)) << "ended without the key";

    ASSERT_TRUE(program.Type(GetParam().szKey));
    ASSERT_TRUE(program.WaitForEnd(10000, nExitCode)) << "still waiting after the key";
    EXPECT_EQ(0, nExitCode);
    EXPECT_EQ(CorrectnessOutput(), program.Console());
}

INSTANTIATE_TEST_SUITE_P(Lines, CClosingPromptTest,
                         ::testing::Values(CKeyCase{"ChoiceThenEnter", "3\n", "\n"},
                                           CKeyCase{"ChoiceWithTrailingWords", "3 trailing words\n", "X"},
                                           CKeyCase{"LineWithoutNumber", "abc\n", "\n"}),
                         [](const ::testing::TestParamInfo<CKeyCase>& paramInfo)
                         { return std::string(paramInfo.param.szName); });

// ---- Self-checks and the picture ----

TEST(CCorrectnessChecksTest, WithoutThePictureOnlyTheTwoPictureChecksFail)
{
    CScratchDirectory scratch(false);
    const CProgramRun run = RunIn(scratch, "3\n");
    ASSERT_TRUE(Finished(run));
    EXPECT_EQ(CorrectnessOutput(std::string(kInterpolateNoPicture) + kWarpNoPicture), run.strStdout);
}

// The warping self-check sizes itself to the picture, so any picture passes.
TEST(CCorrectnessChecksTest, PassSilentlyForPicturesOfOtherSizes)
{
    const cv::Size vecSizes[] = {cv::Size(640, 480), cv::Size(200, 150)};
    for (const cv::Size& size : vecSizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        CScratchDirectory scratch;
        ASSERT_NO_FATAL_FAILURE(WriteResizedPicture(scratch, size.width, size.height));
        const CProgramRun run = RunIn(scratch, "3\n");
        ASSERT_TRUE(Finished(run));
        EXPECT_EQ(CorrectnessOutput(), run.strStdout);
    }
}

// The scene rectangle (100, 50, 150, 150) does not fit into a 200 x 150 picture.
TEST(CSmallPictureTest, ScenariosReportThatNoSceneCanBeMade)
{
    CScratchDirectory scratch;
    ASSERT_NO_FATAL_FAILURE(WriteResizedPicture(scratch, 200, 150));

    const CProgramRun demo = RunIn(scratch, "1\n");
    ASSERT_TRUE(Finished(demo));
    std::vector<std::string> vecLines;
    ASSERT_TRUE(ScenarioLines(demo.strStdout, kDemoHeading, vecLines));
    ASSERT_EQ(2u, vecLines.size()) << demo.strStdout;
    EXPECT_EQ(0u, vecLines[0].find("RotAngle = "));
    EXPECT_EQ(std::string(kSceneError), vecLines[1] + "\n");
    EXPECT_EQ(std::vector<std::string>{vecLines[0]}, ReadLines(scratch.File(kLogName)));

    const CProgramRun performance = RunIn(scratch, "2\n");
    ASSERT_TRUE(Finished(performance));
    EXPECT_EQ(std::string(kMenu) + kPerformanceHeading + kSceneError + kClosingPrompt, performance.strStdout);
    EXPECT_FALSE(FileExists(scratch.File(kReportNames[0])));
    EXPECT_FALSE(FileExists(scratch.File(kReportNames[1])));
}

// ---- Step-by-step demo ----

struct CDemoIteration
{
    int nIndex;
    std::string strError;
    double vecStep[3];
    double dAngle;
    std::string strMotion;
};

// The demo's console, parsed.
struct CDemoTranscript
{
    std::string strTrueLine;
    std::array<double, 3> vecTrue;
    std::vector<CDemoIteration> vecIterations;
    std::string strStopReason;
    double dPixelMatch;
    std::string strTrueParameters;
    std::array<double, 3> vecEstimated;
};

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

double MaxAbsStep(const CDemoIteration& iteration)
{
    return std::max({std::fabs(iteration.vecStep[0]), std::fabs(iteration.vecStep[1]), std::fabs(iteration.vecStep[2])});
}

// One demo run with the default picture, shared by the tests below; its motion is
// drawn from the clock.
class CDemoRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pScratch.reset(new CScratchDirectory());
        pRun.reset(new CProgramRun(RunIn(*pScratch, "1\n")));
    }

    static void TearDownTestSuite()
    {
        pRun.reset();
        pScratch.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(Finished(*pRun));
        ASSERT_TRUE(ParseDemo(pRun->strStdout, demo));
    }

    static std::unique_ptr<CScratchDirectory> pScratch;
    static std::unique_ptr<CProgramRun> pRun;
    CDemoTranscript demo;
};

std::unique_ptr<CScratchDirectory> CDemoRun::pScratch;
std::unique_ptr<CProgramRun> CDemoRun::pRun;

TEST_F(CDemoRun, ConsoleShowsTheTrueMotionEveryIterationAndWhyItStopped)
{
    EXPECT_EQ(1u, CountOccurrences(pRun->strStderr, kNoWindowsNotice)) << pRun->strStderr;

    for (double dValue : demo.vecTrue)
    {
        EXPECT_EQ(std::round(dValue), dValue) << demo.strTrueLine;
        EXPECT_GE(dValue, -10) << demo.strTrueLine;
        EXPECT_LE(dValue, -1) << demo.strTrueLine;
    }
    EXPECT_EQ("True parameters: " + demo.strTrueLine, demo.strTrueParameters);

    const int nIterations = (int)demo.vecIterations.size();
    ASSERT_GE(nIterations, 1);
    ASSERT_LE(nIterations, kMaxOuterIterations);
    for (int i = 0; i < nIterations; i++)
        EXPECT_EQ(i, demo.vecIterations[i].nIndex);
    // The first line shows the identity warp the model starts from.
    EXPECT_EQ("angle=-0 offsx=0 offsy=0", demo.vecIterations[0].strMotion);

    // No iteration before the last had a step below the accuracy threshold 0.001;
    // rounding to five digits cannot carry a step across it.
    for (int i = 0; i + 1 < nIterations; i++)
        EXPECT_GE(MaxAbsStep(demo.vecIterations[i]), 0.001) << "iteration " << i << " should have stopped the demo";
    const CDemoIteration& last = demo.vecIterations.back();
    if (demo.strStopReason == "Accuracy reached")
    {
        EXPECT_LE(MaxAbsStep(last), 0.001);
    }
    else if (demo.strStopReason == "Max. iters reached")
    {
        EXPECT_EQ(kMaxOuterIterations, nIterations);
    }
    else if (demo.strStopReason == "Oscillations detected")
    {
        // Five iterations in a row without an error below the best before them.
        ASSERT_GE(nIterations, 6);
        double dBestBefore = INFINITY;
        double dBestLastFive = INFINITY;
        for (int i = 0; i < nIterations; i++)
        {
            const double dError = std::stod(demo.vecIterations[i].strError);
            double& dBest = i < nIterations - 5 ? dBestBefore : dBestLastFive;
            dBest = std::min(dBest, dError);
        }
        EXPECT_GE(dBestLastFive, dBestBefore);
    }
    else
    {
        ADD_FAILURE() << "unknown stop reason: " << demo.strStopReason;
    }
}

TEST_F(CDemoRun, LogHoldsTheTrueMotionAndTheErrorOfEveryIteration)
{
    const std::vector<std::string> vecLog = ReadLines(pScratch->File(kLogName));
    ASSERT_EQ(demo.vecIterations.size() + 1, vecLog.size());
    EXPECT_EQ(demo.strTrueLine, vecLog[0]);
    for (size_t i = 0; i < demo.vecIterations.size(); i++)
        EXPECT_EQ(std::to_string(i) + " " + demo.vecIterations[i].strError, vecLog[i + 1]);
}

// Each line's step (wz in radians) moves the next line's angle by the same amount in
// degrees; a step printed as a running total, or an angle printed after the update,
// breaks this. Composing with the inverse step in small-angle form keeps the two within
// 1 % of the step (at most 0.72 % over 3000 seeded demo runs), plus the 5-digit rounding.
TEST_F(CDemoRun, PrintedStepsAreTheIncrementsOfThePrintedAngle)
{
    for (size_t i = 0; i + 1 < demo.vecIterations.size(); i++)
    {
        const double dStepDegrees = demo.vecIterations[i].vecStep[0] * 180 / kPi;
        const double dIncrement = demo.vecIterations[i + 1].dAngle - demo.vecIterations[i].dAngle;
        EXPECT_NEAR(dStepDegrees, dIncrement, 0.01 * std::fabs(dStepDegrees) + 0.0002) << "iteration " << i;
    }
}

// Over 3000 seeded demo runs (943 of the 1000 possible motions) the pixel match stayed
// below 0.16 px and the estimates within 0.25 of the truth; the bounds leave a margin of 3.
TEST_F(CDemoRun, RecoversTheTrueMotion)
{
    EXPECT_GE(demo.dPixelMatch, 0);
    EXPECT_LT(demo.dPixelMatch, 0.5);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(demo.vecTrue[i], demo.vecEstimated[i], 0.75) << "parameter " << i;
}

TEST(CDemoFailureTest, WithoutThePictureTheLogHoldsOnlyTheTrueMotion)
{
    CScratchDirectory scratch(false);
    const CProgramRun run = RunIn(scratch, "1\n");
    ASSERT_TRUE(Finished(run));
    std::vector<std::string> vecLines;
    ASSERT_TRUE(ScenarioLines(run.strStdout, kDemoHeading, vecLines));
    ASSERT_EQ(3u, vecLines.size()) << run.strStdout;
    EXPECT_TRUE(std::regex_match(vecLines[0], std::regex("RotAngle = -[0-9]+ OffsX = -[0-9]+ OffsY = -[0-9]+")))
        << vecLines[0];
    EXPECT_EQ(std::string(kLoadError), vecLines[1] + "\n");
    EXPECT_EQ(std::string(kSceneError), vecLines[2] + "\n");
    EXPECT_EQ(std::vector<std::string>{vecLines[0]}, ReadLines(scratch.File(kLogName)));
}

// The log is opened first: when it cannot be, nothing else happens, not even a window.
TEST(CDemoFailureTest, LogThatCannotBeCreatedEndsTheDemoAtOnce)
{
    CScratchDirectory scratch;
    std::filesystem::create_directory(scratch.File(kLogName));
    const CProgramRun run = RunIn(scratch, "1\n");
    ASSERT_TRUE(Finished(run));
    EXPECT_EQ(std::string(kMenu) + kDemoHeading + kLogError + kClosingPrompt, run.strStdout);
    EXPECT_EQ(0u, CountOccurrences(run.strStderr, kNoWindowsNotice)) << run.strStderr;
}

// ---- Performance test ----

struct CExperiment
{
    int nNumber;
    double dAccuracy;
    std::string strTrue;
    std::array<double, 3> vecTrue;
    std::array<double, 3> vecEstimated;
    double dTime;
};

// The five console lines of each of the 100 experiments of one pass, from vecLines[nFirst].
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

struct CSeriesReport
{
    double dN;
    double dMin;
    double dMax;
    double dMean;
    double dSigma;
    double dS;
};

const char* const kSeriesLabels[] = {"Image regisgration time", "Control point matching accuracy",
                                     "Iteration count"};
enum
{
    kTimeSeries,
    kAccuracySeries,
    kIterationSeries
};

// A report file: three six-line series, in the order of kSeriesLabels.
::testing::AssertionResult ParseReport(const std::string& strPath, std::vector<CSeriesReport>& vecSeries)
{
    const std::vector<std::string> vecLines = ReadLines(strPath);
    if (vecLines.size() != 18)
        return ::testing::AssertionFailure() << strPath << " has " << vecLines.size() << " lines";
    vecSeries.clear();
    for (int s = 0; s < 3; s++)
    {
        const std::string strLabel = kSeriesLabels[s];
        const size_t n = (size_t)s * 6;
        CSeriesReport series;
        if (!ParseValue(vecLines[n], strLabel + " sample size (N) = ", series.dN) ||
            !ParseValue(vecLines[n + 1], strLabel + " minimum value  (min) = ", series.dMin) ||
            !ParseValue(vecLines[n + 2], strLabel + " maximum value  (max) = ", series.dMax) ||
            !ParseValue(vecLines[n + 3], strLabel + " mean value  (E) = ", series.dMean) ||
            !ParseValue(vecLines[n + 4], strLabel + " std. dev. (sigma) = ", series.dSigma) ||
            !ParseValue(vecLines[n + 5], strLabel + " sample std. dev (s) = ", series.dS))
            return ::testing::AssertionFailure() << strPath << ": series " << strLabel << " from line " << n
                                                 << " is malformed:\n"
                                                 << ReadFileText(strPath);
        vecSeries.push_back(series);
    }
    return ::testing::AssertionSuccess();
}

// A registration that lands in a wrong minimum is rare but real: over 110 seeds two runs
// had one experiment each (motions with |OffsY| near 9 px) at about 6 px, and all other
// experiments stayed below 0.79 px. So most, not all, experiments must be below 1 px.
const double kGoodMatch = 1.0;
const int kMinGoodExperiments = 97;
// Over the same runs the mean of a pass stayed below 0.16 px, a failed experiment included.
const double kMaxMeanAccuracy = 0.2;
// Even a wrong minimum stayed near 6 px; an unregistered motion is off by its full size.
const double kMaxAccuracy = 10;
// Where the match is good, the estimates stayed within 0.5 of the truth.
const double kMaxParameterError = 1.0;

// One performance test with the default picture, shared by the tests below.
class CPerformanceRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pScratch.reset(new CScratchDirectory());
        pRun.reset(new CProgramRun(RunIn(*pScratch, "2\n")));
    }

    static void TearDownTestSuite()
    {
        pRun.reset();
        pScratch.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(Finished(*pRun));
        std::vector<std::string> vecLines;
        ASSERT_TRUE(ScenarioLines(pRun->strStdout, kPerformanceHeading, vecLines));
        ASSERT_EQ(2u * kExperimentCount * kLinesPerExperiment, vecLines.size());
        for (int nPass = 0; nPass < 2; nPass++)
            ASSERT_TRUE(ParsePass(vecLines, (size_t)nPass * kExperimentCount * kLinesPerExperiment, vecPasses[nPass]));
        ASSERT_TRUE(ParseReport(pScratch->File(kReportNames[0]), vecReports[0]));
        ASSERT_TRUE(ParseReport(pScratch->File(kReportNames[1]), vecReports[1]));
    }

    static std::unique_ptr<CScratchDirectory> pScratch;
    static std::unique_ptr<CProgramRun> pRun;
    std::vector<CExperiment> vecPasses[2];
    std::vector<CSeriesReport> vecReports[2];
};

std::unique_ptr<CScratchDirectory> CPerformanceRun::pScratch;
std::unique_ptr<CProgramRun> CPerformanceRun::pRun;

TEST_F(CPerformanceRun, ConsoleShowsTwoPassesOfTheSameHundredMotions)
{
    EXPECT_EQ(1u, CountOccurrences(pRun->strStderr, kNoWindowsNotice)) << pRun->strStderr;
    for (int j = 0; j < kExperimentCount; j++)
        EXPECT_EQ(vecPasses[0][j].strTrue, vecPasses[1][j].strTrue) << "experiment " << j;
}

// The reports summarise exactly what the console showed of the same pass.
TEST_F(CPerformanceRun, ReportsSummariseTheHundredExperimentsOfTheirPass)
{
    for (int nPass = 0; nPass < 2; nPass++)
    {
        SCOPED_TRACE("pass " + std::to_string(nPass + 1));
        const std::vector<CExperiment>& vecExperiments = vecPasses[nPass];
        const std::vector<CSeriesReport>& vecSeries = vecReports[nPass];
        for (const CSeriesReport& series : vecSeries)
        {
            EXPECT_EQ(kExperimentCount, series.dN);
            EXPECT_LE(series.dMin, series.dMean);
            EXPECT_LE(series.dMean, series.dMax);
            EXPECT_LE(0, series.dSigma);
            EXPECT_LE(series.dSigma, series.dS);
        }
        EXPECT_LE(0, vecSeries[kTimeSeries].dMin);
        // Register reports the index of its last outer iteration, below the limit.
        const CSeriesReport& iterations = vecSeries[kIterationSeries];
        EXPECT_EQ(std::round(iterations.dMin), iterations.dMin);
        EXPECT_EQ(std::round(iterations.dMax), iterations.dMax);
        EXPECT_LE(0, iterations.dMin);
        EXPECT_LT(iterations.dMax, kMaxOuterIterations);

        // The console rounds to 5 digits (times to 3), the report to 6.
        double dAccuracySum = 0, dMinAccuracy = INFINITY, dMaxAccuracy = -INFINITY, dTimeSum = 0;
        for (const CExperiment& experiment : vecExperiments)
        {
            dAccuracySum += experiment.dAccuracy;
            dMinAccuracy = std::min(dMinAccuracy, experiment.dAccuracy);
            dMaxAccuracy = std::max(dMaxAccuracy, experiment.dAccuracy);
            dTimeSum += experiment.dTime;
        }
        const CSeriesReport& accuracy = vecSeries[kAccuracySeries];
        EXPECT_NEAR(accuracy.dMean, dAccuracySum / kExperimentCount, 1e-4 * accuracy.dMean);
        EXPECT_NEAR(accuracy.dMin, dMinAccuracy, 1e-4 * accuracy.dMin);
        EXPECT_NEAR(accuracy.dMax, dMaxAccuracy, 1e-4 * accuracy.dMax);
        const CSeriesReport& time = vecSeries[kTimeSeries];
        EXPECT_NEAR(time.dMean, dTimeSum / kExperimentCount, 1e-2 * time.dMean + 1e-6);
    }
}

TEST_F(CPerformanceRun, RegistersTheMotionsAccurately)
{
    for (int nPass = 0; nPass < 2; nPass++)
    {
        SCOPED_TRACE("pass " + std::to_string(nPass + 1));
        const CSeriesReport& accuracy = vecReports[nPass][kAccuracySeries];
        EXPECT_LT(accuracy.dMean, kMaxMeanAccuracy);
        EXPECT_LT(accuracy.dMax, kMaxAccuracy);

        int nGood = 0;
        for (const CExperiment& experiment : vecPasses[nPass])
        {
            EXPECT_GE(experiment.dAccuracy, 0) << "experiment " << experiment.nNumber;
            if (experiment.dAccuracy >= kGoodMatch)
                continue;
            nGood++;
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(experiment.vecTrue[i], experiment.vecEstimated[i], kMaxParameterError)
                    << "experiment " << experiment.nNumber << ", parameter " << i;
        }
        EXPECT_GE(nGood, kMinGoodExperiments);
    }
}

TEST(CPerformanceFailureTest, WithoutThePictureOnlyTheLoadErrorIsPrinted)
{
    CScratchDirectory scratch(false);
    const CProgramRun run = RunIn(scratch, "2\n");
    ASSERT_TRUE(Finished(run));
    EXPECT_EQ(std::string(kMenu) + kPerformanceHeading + kLoadError + kClosingPrompt, run.strStdout);
    EXPECT_FALSE(FileExists(scratch.File(kReportNames[0])));
    EXPECT_FALSE(FileExists(scratch.File(kReportNames[1])));
}

// A first report that cannot be written is told between the passes; the second pass
// still runs and writes its report.
TEST(CPerformanceFailureTest, FirstReportThatCannotBeCreatedDoesNotStopTheSecondPass)
{
    CScratchDirectory scratch;
    std::filesystem::create_directory(scratch.File(kReportNames[0]));
    const CProgramRun run = RunIn(scratch, "2\n");
    ASSERT_TRUE(Finished(run));

    std::vector<std::string> vecLines;
    ASSERT_TRUE(ScenarioLines(run.strStdout, kPerformanceHeading, vecLines));
    const size_t nPassLines = (size_t)kExperimentCount * kLinesPerExperiment;
    ASSERT_EQ(2 * nPassLines + 1, vecLines.size());
    std::vector<CExperiment> vecExperiments;
    ASSERT_TRUE(ParsePass(vecLines, 0, vecExperiments));
    EXPECT_EQ("Error: file stat1.txt can't be opened for writing.", vecLines[nPassLines]);
    ASSERT_TRUE(ParsePass(vecLines, nPassLines + 1, vecExperiments));

    std::vector<CSeriesReport> vecSeries;
    ASSERT_TRUE(ParseReport(scratch.File(kReportNames[1]), vecSeries));
    for (const CSeriesReport& series : vecSeries)
        EXPECT_EQ(kExperimentCount, series.dN);
}
}
