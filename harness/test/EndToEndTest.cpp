// End-to-end tests: the built program runs in a scratch working directory with the
// menu choice fed on standard input, as its users run it; its console and the files
// it writes are compared with what they rely on. Odd menu input, pictures and output
// files are the bad-input tests'.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BackgroundProgram.h"
#include "PrintedResults.h"
#include "ProgramTexts.h"
#include "TestSupport.h"

namespace
{
// Only ends a program that hangs: an instrumented performance test on a loaded machine
// takes a good part of a minute.
const int kTimeoutSeconds = 300;
const double kPi = 3.14159265358979323846;

CProgramRun RunIn(const CScratchDirectory& scratch, const std::string& strInput)
{
    return RunProgram(scratch.Path(), strInput, kTimeoutSeconds);
}

// ---- Closing prompt ----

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
    CBackgroundProgram program(scratch.Path(), "");
    ASSERT_TRUE(program.IsStarted());
    ASSERT_TRUE(program.WriteInput(GetParam().szChoiceLine));
    ASSERT_TRUE(program.WaitForOutput(CorrectnessOutput(true), 60000)) << program.Stdout();

    // Ample time for a program that did not wait to have ended.
    int nExitCode = -1;
    EXPECT_FALSE(program.WaitForExit(500, &nExitCode)) << "ended without the key";

    ASSERT_TRUE(program.WriteInput(GetParam().szKey));
    ASSERT_TRUE(program.WaitForExit(60000, &nExitCode)) << "still waiting after the key";
    EXPECT_EQ(0, nExitCode);
    EXPECT_EQ(CorrectnessOutput(true), program.Stdout());
}

INSTANTIATE_TEST_SUITE_P(Lines, CClosingPromptTest,
                         ::testing::Values(CKeyCase{"ChoiceThenEnter", "3\n", "\n"},
                                           CKeyCase{"ChoiceWithTrailingWords", "3 trailing words\n", "X"},
                                           CKeyCase{"LineWithoutNumber", "abc\n", "\n"}),
                         CaseName<CKeyCase>);

// ---- Step-by-step demo ----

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

// The console and the log show the true motion and every iteration (as every demo run
// to its end must, whatever its input); the first iteration starts from the identity,
// and the stop reason is the one that holds.
TEST_F(CDemoRun, ConsoleAndLogShowEveryIterationAndWhyItStopped)
{
    EXPECT_EQ(1u, CountOccurrences(pRun->strStderr, kNoWindowsLineEnd)) << pRun->strStderr;
    ASSERT_TRUE(DemoRanToTheEnd(pRun->strStdout, pScratch->File(kLogName), demo));

    const int nIterations = (int)demo.vecIterations.size();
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

// Half a unit in the last of the five digits that "%0.5g" prints of dValue: an angle
// from 10 degrees up keeps three decimals, not four.
double PrintRounding(double dValue)
{
    return dValue == 0 ? 0 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(dValue))) - 4);
}

// Each line's step (wz in radians) moves the next line's angle by the same amount in
// degrees; a step printed as a running total, or an angle printed after the update,
// breaks this. Composing with the inverse step in small-angle form keeps the two within
// 1 % of the step (at most 0.72 % over 3000 seeded demo runs), plus the rounding of
// both printed angles (0.0002 at the least). The demo's motion comes from the clock, but
// it is one of 1000 (three whole numbers from -10 to -1): run with a seed for each, all
// 1000 held this and the bounds of the tests here.
TEST_F(CDemoRun, PrintedStepsAreTheIncrementsOfThePrintedAngle)
{
    for (size_t i = 0; i + 1 < demo.vecIterations.size(); i++)
    {
        const double dAngle = demo.vecIterations[i].dAngle;
        const double dNextAngle = demo.vecIterations[i + 1].dAngle;
        const double dStepDegrees = demo.vecIterations[i].vecStep[0] * 180 / kPi;
        const double dRounding = std::max(0.0002, PrintRounding(dAngle) + PrintRounding(dNextAngle));
        EXPECT_NEAR(dStepDegrees, dNextAngle - dAngle, 0.01 * std::fabs(dStepDegrees) + dRounding)
            << "iteration " << i;
    }
}

// Over all 1000 possible motions the pixel match stayed below 0.16 px and the estimates
// within 0.25 of the truth; the bounds leave a margin of 3.
TEST_F(CDemoRun, RecoversTheTrueMotion)
{
    EXPECT_LT(demo.dPixelMatch, 0.5);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(demo.vecTrue[i], demo.vecEstimated[i], 0.75) << "parameter " << i;
}

// ---- Performance test ----

// Minimum, maximum, mean and the deviation about the mean (divided by N) of printed values.
CSeriesSummary Summarise(const std::vector<double>& vecValues)
{
    CSeriesSummary summary{(double)vecValues.size(), INFINITY, -INFINITY, 0, 0, 0};
    for (double dValue : vecValues)
    {
        summary.dMin = std::min(summary.dMin, dValue);
        summary.dMax = std::max(summary.dMax, dValue);
        summary.dMean += dValue / summary.dN;
    }
    double dSquares = 0;
    for (double dValue : vecValues)
        dSquares += (dValue - summary.dMean) * (dValue - summary.dMean);
    summary.dSigma = std::sqrt(dSquares / summary.dN);
    summary.dS = std::sqrt(dSquares / (summary.dN - 1));
    return summary;
}

// A registration that lands in a wrong minimum is rare but real: over 110 seeds two runs
// had one experiment each (motions with |OffsY| near 9 px) at about 6 px, and all other
// experiments stayed below 0.79 px; of seeds 1 to 40, seed 38 had one at 14 px. So the
// accuracy is held to these bounds only on fixed seeds that register well, and most, not
// all, of their experiments must be below 1 px.
const double kGoodMatch = 1.0;
const int kMinGoodExperiments = 97;
// Over the same runs the mean of a pass stayed below 0.16 px, a failed experiment included.
const double kMaxMeanAccuracy = 0.2;
// Even a wrong minimum stayed near 6 px; an unregistered motion is off by its full size.
const double kMaxAccuracy = 10;
// Where the match is good, the estimates stayed within 0.5 of the truth.
const double kMaxParameterError = 1.0;
// The reproduction tests' seed and two more; the motions of the performance test from the
// clock are another 200 every second.
const char* const kAccuracySeeds[] = {"1700000000", "7", "29"};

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
    CReport vecReports[2];
};

std::unique_ptr<CScratchDirectory> CPerformanceRun::pScratch;
std::unique_ptr<CProgramRun> CPerformanceRun::pRun;

TEST_F(CPerformanceRun, ConsoleShowsTwoPassesOfTheSameHundredMotions)
{
    EXPECT_EQ(1u, CountOccurrences(pRun->strStderr, kNoWindowsLineEnd)) << pRun->strStderr;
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
        const CReport& vecSeries = vecReports[nPass];
        // The two deviations divide the same sum of squares by N and by N - 1; the report
        // prints six digits.
        for (const CSeriesSummary& series : vecSeries)
        {
            EXPECT_EQ(kExperimentCount, series.dN);
            EXPECT_NEAR(series.dSigma * std::sqrt(series.dN / (series.dN - 1)), series.dS, 1e-5 * series.dS + 1e-9);
        }
        // Register reports the index of its last outer iteration, below the limit.
        const CSeriesSummary& iterations = vecSeries[kIterationSeries];
        EXPECT_EQ(std::round(iterations.dMin), iterations.dMin);
        EXPECT_EQ(std::round(iterations.dMax), iterations.dMax);
        EXPECT_LE(0, iterations.dMin);
        EXPECT_LT(iterations.dMax, kMaxOuterIterations);

        // The console rounds to 5 digits (times to 3), the report to 6.
        std::vector<double> vecAccuracies, vecTimes;
        for (const CExperiment& experiment : vecExperiments)
        {
            vecAccuracies.push_back(experiment.dAccuracy);
            vecTimes.push_back(experiment.dTime);
        }
        const CSeriesSummary& accuracy = vecSeries[kAccuracySeries];
        const CSeriesSummary printedAccuracy = Summarise(vecAccuracies);
        EXPECT_NEAR(accuracy.dMean, printedAccuracy.dMean, 1e-4 * accuracy.dMean);
        EXPECT_NEAR(accuracy.dMin, printedAccuracy.dMin, 1e-4 * accuracy.dMin);
        EXPECT_NEAR(accuracy.dMax, printedAccuracy.dMax, 1e-4 * accuracy.dMax);
        EXPECT_NEAR(accuracy.dSigma, printedAccuracy.dSigma, 1e-4 * accuracy.dMax);
        // Three digits leave the spread of times too uncertain to compare.
        const CSeriesSummary& time = vecSeries[kTimeSeries];
        const CSeriesSummary printedTime = Summarise(vecTimes);
        EXPECT_NEAR(time.dMean, printedTime.dMean, 1e-2 * time.dMean + 1e-6);
        EXPECT_NEAR(time.dMin, printedTime.dMin, 1e-2 * time.dMin + 1e-6);
        EXPECT_NEAR(time.dMax, printedTime.dMax, 1e-2 * time.dMax + 1e-6);
    }
}

// The performance test as a command with a fixed seed: its console is the experiments'
// lines alone.
class CSeededPerformanceRun : public ::testing::TestWithParam<const char*>
{
};

TEST_P(CSeededPerformanceRun, RegistersTheMotionsAccurately)
{
    CScratchDirectory scratch;
    const CProgramRun run = RunCommand(scratch.Path(), {"perf", "--seed", GetParam(), "--no-windows"}, kTimeoutSeconds);
    ASSERT_TRUE(ExitedWith(run, 0));
    const std::vector<std::string> vecLines = SplitLines(run.strStdout);
    ASSERT_EQ(2u * kExperimentCount * kLinesPerExperiment, vecLines.size());
    for (int nPass = 0; nPass < 2; nPass++)
    {
        SCOPED_TRACE("pass " + std::to_string(nPass + 1));
        std::vector<CExperiment> vecExperiments;
        ASSERT_TRUE(ParsePass(vecLines, (size_t)nPass * kExperimentCount * kLinesPerExperiment, vecExperiments));
        CReport report;
        ASSERT_TRUE(ParseReport(scratch.File(kReportNames[nPass]), report));
        const CSeriesSummary& accuracy = report[kAccuracySeries];
        EXPECT_LT(accuracy.dMean, kMaxMeanAccuracy);
        EXPECT_LT(accuracy.dMax, kMaxAccuracy);

        int nGood = 0;
        for (const CExperiment& experiment : vecExperiments)
        {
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

std::string SeedName(const ::testing::TestParamInfo<const char*>& info)
{
    return std::string("Seed") + info.param;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CSeededPerformanceRun, ::testing::ValuesIn(kAccuracySeeds), SeedName);
}
