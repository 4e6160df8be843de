// The program as a user with a screen sees it: the real program on an X server of the
// test's own, its windows read back from the screen and compared, pixel by pixel,
// with the images it must have shown. Skipped only where no X server can be started.
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "BackgroundProgram.h"
#include "ConsoleMotions.h"
#include "ProcessState.h"
#include "ShownImages.h"
#include "TestSupport.h"
#include "VirtualScreen.h"

namespace
{
const cv::Size kImageSize(320, 240);
const cv::Point kPosI1(10, 200);
const cv::Point kPosI2(400, 200);
const cv::Point kPosConfMap(10, 500);
// The times only bound the waits of a test that would otherwise hang; a loaded machine
// stays well within them.
const int kDemoTimeoutMs = 60000;
const int kPerformanceTimeoutMs = 120000;
const int kPromptTimeoutMs = 30000;
const int kVanishTimeoutMs = 30000;
const int kPollMs = 10;
const int kExperimentCount = 100;
const char* const kClosingPrompt = "Press any key to exit.";
// A demo whose motion takes 28 iterations, 0.1 s each with windows, as the reproduction
// tests' record shows: the screen shots catch it iterating, and it can be killed halfway.
// A motion drawn from the clock may converge within a few iterations.
const std::vector<std::string> kLongDemo = {"demo", "--seed", "1700000000"};
// The demo prints its steps with five significant digits. I2 resampled through the warps
// rebuilt from them differs from the shown one by less than this, on average, within the
// rectangle; the warps of neighbouring iterations differ by more.
const double kWarpedMeanTolerance = 1.0;
// The performance test prints its motions with five significant digits; rebuilt from
// them, its nearest-neighbour I2 differs from the shown one in a few dozen pixels.
const int kSyntheticI2Tolerance = kImageSize.area() / 200;

// The three windows' images as the screen showed them at one moment.
struct CShot
{
    cv::Mat matI1;
    cv::Mat matI2;
    cv::Mat matConfMap;
};

class CDeadline
{
public:
    explicit CDeadline(int nMs) : end(std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs)) {}
    bool HasPassed() const { return std::chrono::steady_clock::now() >= end; }

private:
    std::chrono::steady_clock::time_point end;
};

bool HasText(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

bool HasAnyText(const std::string& strText, const std::vector<std::string>& vecParts)
{
    for (const std::string& strPart : vecParts)
    {
        if (HasText(strText, strPart))
            return true;
    }
    return false;
}

cv::Mat OutsideSceneRectangle()
{
    cv::Mat matMask(kImageSize, CV_8UC1, cv::Scalar(255));
    matMask(SceneRectangle()).setTo(0);
    return matMask;
}

double BestMeanDifference(const cv::Mat& matShown, const std::vector<cv::Mat>& vecFrames)
{
    double dBest = 1e9;
    for (const cv::Mat& matFrame : vecFrames)
        dBest = std::min(dBest, MeanDifference(matShown, matFrame, SceneRectangle()));
    return dBest;
}

// How a shown I2 fits a synthetic I2 with an outline drawn on it.
struct CFit
{
    // Pixels away from the outline that differ from the synthetic image.
    int nDifferent;
    // Pixels of the outline with no white pixel shown near them.
    int nMissing;
};

CFit FitSyntheticI2(const cv::Mat& matShown, const cv::Mat& matI2, const cv::Mat& matOutline)
{
    return {CountDifferentPixels(matShown, matI2, 0, NearOutline(matOutline) == 0),
            CountMissingOutlinePixels(matShown, matOutline)};
}

class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!screen.IsRunning())
            GTEST_SKIP() << "No X server could be started (Xvfb, which scripts/install-deps installs): the "
                            "windows cannot be checked on a screen. "
                         << screen.ServerLog();
    }

    // Starts the program on the screen and answers its menu.
    void StartProgram(const std::string& strChoice)
    {
        ASSERT_NO_FATAL_FAILURE(StartCommand({}));
        ASSERT_TRUE(program->WriteInput(strChoice + "\n"));
    }

    // Starts the program on the screen with these arguments.
    void StartCommand(const std::vector<std::string>& vecArguments)
    {
        program.reset(new CBackgroundProgram(scratch.Path(), screen.Display(), vecArguments, screen.Authority()));
        ASSERT_TRUE(program->IsStarted());
    }

    // Takes screen shots until the console holds strEnd. A shot is kept when the console
    // held strShown before it, so that the first images had been painted, and none of
    // vecOver after it, so that the scenario was still showing them. At the first kept
    // shot the windows must be in place.
    void WatchScreen(const std::string& strEnd, const std::string& strShown, const std::vector<std::string>& vecOver,
                     int nTimeoutMs, bool bConfMapShown, std::vector<CShot>* pvecShots)
    {
        const CDeadline deadline(nTimeoutMs);
        while (!HasText(program->Stdout(), strEnd))
        {
            ASSERT_TRUE(program->IsRunning()) << program->Stdout() << program->Stderr();
            ASSERT_FALSE(deadline.HasPassed()) << program->Stdout();
            const bool bShown = HasText(program->Stdout(), strShown);
            CShot shot;
            ASSERT_NO_FATAL_FAILURE(TakeShot(&shot));
            if (!bShown || HasAnyText(program->Stdout(), vecOver))
                continue;
            if (pvecShots->empty())
                ExpectWindowsInPlace(bConfMapShown);
            pvecShots->push_back(shot);
        }
    }

    void TakeShot(CShot* pShot)
    {
        cv::Mat matScreen;
        ASSERT_TRUE(screen.Capture(matScreen));
        pShot->matI1 = matScreen(cv::Rect(kPosI1, kImageSize)).clone();
        pShot->matI2 = matScreen(cv::Rect(kPosI2, kImageSize)).clone();
        pShot->matConfMap = matScreen(cv::Rect(kPosConfMap, kImageSize)).clone();
    }

    cv::Rect ExpectWindow(const char* szTitle, cv::Point ptPosition, bool bImageSized)
    {
        const CWindowGeometry geometry = screen.FindWindow(szTitle);
        EXPECT_TRUE(geometry.bFound) << "no window " << szTitle;
        EXPECT_EQ(geometry.rect.tl(), ptPosition) << szTitle;
        if (bImageSized)
        {
            EXPECT_EQ(geometry.rect.size(), kImageSize) << szTitle;
        }
        return geometry.rect;
    }

    // The windows lie where the program puts them, image-sized, none over another.
    void ExpectWindowsInPlace(bool bConfMapShown)
    {
        const cv::Rect rectI1 = ExpectWindow("I1", kPosI1, true);
        const cv::Rect rectI2 = ExpectWindow("I2", kPosI2, true);
        const cv::Rect rectConfMap = ExpectWindow("ConfMap", kPosConfMap, bConfMapShown);
        EXPECT_TRUE((rectI1 & rectI2).empty()) << "I1 " << rectI1 << " and I2 " << rectI2 << " overlap";
        EXPECT_TRUE((rectI1 & rectConfMap).empty()) << "I1 " << rectI1 << " and ConfMap " << rectConfMap << " overlap";
        EXPECT_TRUE((rectI2 & rectConfMap).empty()) << "I2 " << rectI2 << " and ConfMap " << rectConfMap << " overlap";
    }

    // Answers the closing prompt, after which the program must end well.
    void ExpectEndOnInput()
    {
        ExpectWindowsGone();
        EXPECT_TRUE(program->IsRunning()) << "the closing prompt did not wait for input";
        ASSERT_TRUE(program->WriteInput("\n"));
        int nExitCode = -1;
        ASSERT_TRUE(program->WaitForExit(kPromptTimeoutMs, &nExitCode)) << "the program did not end on input";
        EXPECT_EQ(nExitCode, 0);
        EXPECT_FALSE(HasText(program->Stderr(), "windows are not shown")) << program->Stderr();
    }

    // Once a scenario has returned, none of its windows is left on the screen.
    void ExpectWindowsGone()
    {
        const CDeadline deadline(kVanishTimeoutMs);
        while (IsAnyWindowShown() && !deadline.HasPassed())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(IsAnyWindowShown()) << "a window is still shown at the closing prompt";
    }

    bool IsAnyWindowShown() const
    {
        return screen.FindWindow("I1").bFound || screen.FindWindow("I2").bFound ||
               screen.FindWindow("ConfMap").bFound;
    }

    CScratchDirectory scratch;
    CVirtualScreen screen;
    // Declared last, so that the program ends before its X server does.
    std::unique_ptr<CBackgroundProgram> program;
};

// While the demo iterates: the gray picture, the mask, and I2 warped by one of the
// iterations' warps, black outside the rectangle.
void ExpectIterationShot(const CShot& shot, const CShownScene& scene, const std::vector<cv::Mat>& vecFrames)
{
    EXPECT_EQ(CountDifferentPixels(shot.matI1, scene.matI1, 0), 0) << "I1 is not the gray picture";
    EXPECT_EQ(CountDifferentPixels(shot.matConfMap, scene.matConfMap, 0), 0) << "ConfMap is not the mask";
    EXPECT_EQ(CountDifferentPixels(shot.matI2, cv::Mat::zeros(kImageSize, CV_8UC1), 0, OutsideSceneRectangle()), 0)
        << "I2 is not black outside the rectangle";
    EXPECT_LT(BestMeanDifference(shot.matI2, vecFrames), kWarpedMeanTolerance)
        << "I2 is not the copy warped by any iteration's warp";
}

// After the demo: the picture with the rectangle, the synthetic I2 with the outline
// that the final warp maps, and the mask.
void ExpectDemoResult(const CShot& shot, const CShownScene& scene, const cv::Mat& matFinalI1,
                      const cv::Mat& matOutline)
{
    EXPECT_EQ(CountDifferentPixels(shot.matI1, matFinalI1, 0), 0) << "I1 is not the picture with the rectangle";
    const CFit fit = FitSyntheticI2(shot.matI2, scene.matI2, matOutline);
    EXPECT_EQ(fit.nDifferent, 0) << "I2 is not the synthetic image";
    EXPECT_EQ(fit.nMissing, 0) << "I2 lacks the outline the estimated warp maps";
    EXPECT_EQ(CountDifferentPixels(shot.matConfMap, scene.matConfMap, 0), 0) << "ConfMap is not the mask";
}

// During the performance test: the picture with the rectangle, no mask, and the
// synthetic I2 of one experiment with its outline; returns that experiment's number.
int ExpectExperimentShot(const CShot& shot, const cv::Mat& matFinalI1, const std::vector<cv::Mat>& vecI2,
                         const std::vector<cv::Mat>& vecOutlines)
{
    EXPECT_EQ(CountDifferentPixels(shot.matI1, matFinalI1, 0), 0) << "I1 is not the picture with the rectangle";
    EXPECT_LT(WhiteFraction(shot.matConfMap(SceneRectangle())), 0.5) << "ConfMap shows the mask";
    size_t nBest = 0;
    CFit best = {kImageSize.area(), kImageSize.area()};
    for (size_t k = 0; k < vecOutlines.size(); k++)
    {
        const CFit fit = FitSyntheticI2(shot.matI2, vecI2[k % vecI2.size()], vecOutlines[k]);
        if (fit.nDifferent + fit.nMissing < best.nDifferent + best.nMissing)
        {
            nBest = k;
            best = fit;
        }
    }
    const int nExperiment = (int)(nBest % vecI2.size());
    EXPECT_LE(best.nDifferent, kSyntheticI2Tolerance) << "I2 is not the synthetic image of any experiment";
    EXPECT_EQ(best.nMissing, 0) << "I2 lacks the outline of experiment " << nExperiment;
    return nExperiment;
}

std::string ShotTrace(size_t i, size_t nCount)
{
    return "screen shot " + std::to_string(i + 1) + " of " + std::to_string(nCount);
}

TEST_F(ScreenTest, DemoShowsItsIterationsThenItsResultAndEndsOnAKeyInAWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartCommand(kLongDemo));
    std::vector<CShot> vecShots;
    WatchScreen("Estimated parameters:", "\n0. F=",
                {"Accuracy reached\n", "Max. iters reached\n", "Oscillations detected\n"}, kDemoTimeoutMs, true,
                &vecShots);
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(vecShots.empty()) << "no screen shot caught the demo iterating";

    const std::string strConsole = program->Stdout();
    CPrintedMotion motion;
    ASSERT_TRUE(ReadDemoTrueMotion(strConsole, &motion));
    CShownScene scene;
    ASSERT_TRUE(MakeShownScene(PicturePath(), motion, &scene));
    const std::vector<cv::Matx33f> vecWarps = ComposeSteps(ReadDemoSteps(strConsole));
    ASSERT_GE(vecWarps.size(), 2u);
    // Iteration k shows I2 through the warp of the k steps before it.
    std::vector<cv::Mat> vecFrames;
    for (size_t k = 0; k + 1 < vecWarps.size(); k++)
        vecFrames.push_back(WarpedI2(scene, vecWarps[k]));
    for (size_t i = 0; i < vecShots.size() && !HasFailure(); i++)
    {
        SCOPED_TRACE(ShotTrace(i, vecShots.size()));
        ExpectIterationShot(vecShots[i], scene, vecFrames);
    }

    // The final images are painted once the demo waits for its key.
    const cv::Mat matFinalI1 = WithSceneOutline(scene.matI1);
    const CDeadline deadline(kPromptTimeoutMs);
    CShot shot;
    do
    {
        ASSERT_NO_FATAL_FAILURE(TakeShot(&shot));
    } while (CountDifferentPixels(shot.matI1, matFinalI1, 0) != 0 && !deadline.HasPassed());
    ExpectDemoResult(shot, scene, matFinalI1, WarpedOutline(vecWarps.back(), kImageSize));
    ExpectWindowsInPlace(true);

    EXPECT_TRUE(program->IsRunning()) << "the demo did not wait for a key";
    ASSERT_TRUE(screen.PressKey("I1", "space"));
    int nExitCode = -1;
    ASSERT_TRUE(program->WaitForExit(kPromptTimeoutMs, &nExitCode)) << "a key in I1 did not end the demo";
    EXPECT_EQ(nExitCode, 0);
    EXPECT_FALSE(HasText(program->Stderr(), "windows are not shown")) << program->Stderr();
}

TEST_F(ScreenTest, PerformanceTestShowsEveryExperimentAndLeavesConfMapEmpty)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("2"));
    std::vector<CShot> vecShots;
    WatchScreen(kClosingPrompt, "Time = ", {kClosingPrompt}, kPerformanceTimeoutMs, false, &vecShots);
    if (HasFatalFailure())
        return;
    ExpectEndOnInput();
    ASSERT_GE(vecShots.size(), 2u) << "too few screen shots caught the experiments";

    const std::string strConsole = program->Stdout();
    const std::vector<CPrintedMotion> vecTrue = ReadLabelledMotions(strConsole, "True parameters: ");
    const std::vector<CPrintedMotion> vecEstimated = ReadLabelledMotions(strConsole, "Estimated parameters: ");
    ASSERT_EQ(vecTrue.size(), 2u * kExperimentCount);
    ASSERT_EQ(vecEstimated.size(), 2u * kExperimentCount);
    // Both passes replay the same motions, so one synthetic I2 serves experiment j of each.
    cv::Mat matFinalI1;
    std::vector<cv::Mat> vecI2;
    for (int j = 0; j < kExperimentCount; j++)
    {
        CShownScene scene;
        ASSERT_TRUE(MakeShownScene(PicturePath(), vecTrue[j], &scene));
        matFinalI1 = WithSceneOutline(scene.matI1);
        vecI2.push_back(scene.matI2);
    }
    std::vector<cv::Mat> vecOutlines;
    for (const CPrintedMotion& estimated : vecEstimated)
        vecOutlines.push_back(WarpedOutline(MotionWarp(estimated, kImageSize), kImageSize));

    std::set<int> setShownExperiments;
    for (size_t i = 0; i < vecShots.size() && !HasFailure(); i++)
    {
        SCOPED_TRACE(ShotTrace(i, vecShots.size()));
        setShownExperiments.insert(ExpectExperimentShot(vecShots[i], matFinalI1, vecI2, vecOutlines));
    }
    EXPECT_GE(setShownExperiments.size(), 2u) << "I2 did not change from one experiment to the next";
}

// With windows the demo pauses in every iteration, long enough to be killed halfway;
// its log then holds the true motion and the error of every iteration printed so far.
TEST_F(ScreenTest, DemoKilledHalfwayKeepsItsLogSoFar)
{
    ASSERT_NO_FATAL_FAILURE(StartCommand(kLongDemo));
    ASSERT_TRUE(program->WaitForOutput("\n5. F=", kDemoTimeoutMs)) << program->Stdout();
    program->Kill();

    std::vector<std::string> vecExpected;
    for (const std::string& strLine : SplitLines(program->Stdout()))
    {
        if (strLine.compare(0, 11, "RotAngle = ") == 0)
            vecExpected.push_back(strLine);
        const size_t nDot = strLine.find(". F=");
        if (nDot != std::string::npos)
            vecExpected.push_back(strLine.substr(0, nDot) + " " +
                                  strLine.substr(nDot + 4, strLine.find(' ', nDot + 4) - nDot - 4));
    }
    const std::vector<std::string> vecLog = ReadLines(scratch.File("out.txt"));
    // The line of the iteration printed last may not have been logged yet.
    ASSERT_GE(vecLog.size(), 6u) << ReadFileText(scratch.File("out.txt"));
    ASSERT_LE(vecLog.size(), vecExpected.size());
    EXPECT_EQ(std::vector<std::string>(vecExpected.begin(), vecExpected.begin() + vecLog.size()), vecLog);
}

// Waits for a state of another process that this test brings about.
#define WAIT_UNTIL(condition, deadline, message)                                                                       \
    while (!(condition))                                                                                             \
    {                                                                                                                \
        ASSERT_FALSE((deadline).HasPassed()) << message;                                                             \
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));                                             \
    }

// How a display stops being usable for the program between its probe and its own connection.
struct CLossCase
{
    const char* szName;
    // The server ends; otherwise it refuses new clients, as a server that took over the
    // display number would, and the X library says so on standard error itself.
    bool bServerEnds;
};

void PrintTo(const CLossCase& lossCase, std::ostream* pStream)
{
    *pStream << lossCase.szName;
}

class ScreenLossTest : public ScreenTest, public ::testing::WithParamInterface<CLossCase>
{
};

// Before its first window the program starts the window platform in a child process, since
// Qt would abort the program where the display cannot be reached. Here the display is lost
// after that probe has connected and before the program's own connection. No step
// depends on timing: the server is stopped while the program starts, so that the probe
// waits for its answer; the program is stopped before the server goes on, so that it
// cannot reap the probe; once the probe has ended the display is lost, and the program goes on.
TEST_P(ScreenLossTest, DisplayLostAfterTheProbeGivesOneLineAndARunWithoutWindows)
{
    screen.Pause();
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    const CDeadline deadline(kDemoTimeoutMs);
    pid_t nProbe = -1;
    WAIT_UNTIL((nProbe = FirstChildOf(program->Pid())) > 0 || !program->IsRunning(), deadline, "no display probe");
    ASSERT_GT(nProbe, 0) << program->Stdout() << program->Stderr();
    program->Pause();
    screen.Resume();
    int nProbeStatus = -1;
    WAIT_UNTIL(HasEndedUnreaped(nProbe, &nProbeStatus), deadline, "the display probe did not end");
    ASSERT_TRUE(WIFEXITED(nProbeStatus) && WEXITSTATUS(nProbeStatus) == 0) << "the probe failed: " << nProbeStatus;
    const std::string strDisplay = screen.Display();
    if (GetParam().bServerEnds)
        screen.Stop();
    else
        ASSERT_TRUE(screen.RefuseNewClients());
    program->Resume();

    ASSERT_TRUE(program->WaitForOutput(kClosingPrompt, kDemoTimeoutMs)) << program->Stdout() << program->Stderr();
    EXPECT_TRUE(HasText(program->Stdout(), "Estimated parameters:")) << program->Stdout();
    ASSERT_TRUE(program->WriteInput("\n"));
    int nExitCode = -1;
    ASSERT_TRUE(program->WaitForExit(kPromptTimeoutMs, &nExitCode)) << "the program did not end on input";
    EXPECT_EQ(nExitCode, 0);
    EXPECT_EQ("No display can be used (DISPLAY=" + strDisplay + "): windows are not shown.\n", program->Stderr());
}

INSTANTIATE_TEST_SUITE_P(Losses, ScreenLossTest,
                         ::testing::Values(CLossCase{"ServerEnds", true}, CLossCase{"ServerRefuses", false}),
                         CaseName<CLossCase>);

// A display that goes while the windows are shown ends the program with Qt's one line
// and exit code 1, not with an abort and not with a program that waits for ever.
TEST_F(ScreenTest, DisplayGoneWhileTheWindowsAreShownEndsTheProgramWithOneLine)
{
    ASSERT_NO_FATAL_FAILURE(StartCommand(kLongDemo));
    ASSERT_TRUE(program->WaitForOutput("\n1. F=", kDemoTimeoutMs)) << program->Stdout() << program->Stderr();
    screen.Stop();
    int nExitCode = -1;
    ASSERT_TRUE(program->WaitForExit(kDemoTimeoutMs, &nExitCode)) << "the program did not end without its display";
    EXPECT_EQ(nExitCode, 1);
    const std::vector<std::string> vecLines = SplitLines(program->Stderr());
    ASSERT_FALSE(vecLines.empty());
    EXPECT_EQ("The X11 connection broke (error 1). Did the X11 server die?", vecLines.back()) << program->Stderr();
}
}
