// Full frames of 1920 x 1080 and 3840 x 2160 made from the data picture, with rotations of
// 1 to 3 degrees and shifts of 2 to 20 pixels: the regcore face on one thread and on all,
// a Registrar over the series against independent calls, OpenCV's ECC coarse to fine and
// ORB + RANSAC. Prints each method's median time, its successes (corner error below the
// bound), median corner error and the peak memory of one call per pixel; in a build that
// times the phases, the face's time per phase and the cost of each pyramid level.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "FullFrameMethods.h"
#include "FullFrames.h"
#include "PeakMemory.h"
#include "PhaseBreakdown.h"
#include "regcore/regcore.hpp"

namespace
{
const double kMillisecondsPerSecond = 1000.0;
const int kDefaultFrames = 100;
const int kDefaultEccFrames = 10;
const double kDefaultMaxError = 1.0;
// Caps the per-level table, however many levels the registration used.
const int kBreakdownLevels = 6;
// The corner error of a registration that reported a failure: above any real one.
const double kNoEstimate = HUGE_VAL;

// The defaults of a run without arguments; ParseOptions overwrites only the fields whose flags are
// given.
struct CBenchOptions
{
    std::vector<cv::Size> vecSizes = {cv::Size(1920, 1080), cv::Size(3840, 2160)};
    int nFrames = kDefaultFrames;
    int nEccFrames = kDefaultEccFrames;
    unsigned nSeed = 1;
    double dMaxError = kDefaultMaxError;
};

const char* kUsage = "usage: full_frame_benchmark [--sizes=WxH,...] [--frames=N] [--ecc_frames=N] [--seed=N] "
                     "[--max_error_px=X]";

// Points szValue at the text behind "flag=" without copying it, so it lives as long as szArg. For
// "--frames=20" and the flag "--frames" the character at index 8 is '=' and szValue becomes "20".
// "--frames" alone does not match, since it ends at that index.
bool TakeValue(const char* szArg, const char* szFlag, const char*& szValue)
{
    const size_t nLength = std::strlen(szFlag);
    if (std::strncmp(szArg, szFlag, nLength) != 0 || szArg[nLength] != '=')
        return false;
    szValue = szArg + nLength + 1;
    return true;
}

// Accepts a whole decimal number from nMin to 1000000 and leaves nCount alone on failure.
bool ParseCount(const char* szValue, int nMin, int& nCount)
{
    char* szEnd = nullptr;
    const long nValue = std::strtol(szValue, &szEnd, 10);
    // The first test refuses text without digits, the second one trailing characters such as in
    // "12x". A number too large for long comes back from strtol as its limit, which the range test
    // refuses.
    if (szEnd == szValue || *szEnd != '\0' || nValue < nMin || nValue > 1000000)
        return false;
    nCount = (int)nValue;
    return true;
}

// Replaces the default sizes with a list such as "1920x1080,3840x2160". The list is cleared first,
// so an empty value ends as an empty list and is refused.
bool ParseSizes(const char* szValue, std::vector<cv::Size>& vecSizes)
{
    vecSizes.clear();
    for (const char* szPart = szValue; *szPart != '\0';)
    {
        int nWidth = 0, nHeight = 0, nRead = 0;
        // %n does not count towards sscanf's result, hence 2 for a full match. Both sides must lie
        // in 32 to 16384.
        if (std::sscanf(szPart, "%dx%d%n", &nWidth, &nHeight, &nRead) != 2 || nWidth < 32 || nHeight < 32 ||
            nWidth > 16384 || nHeight > 16384)
            return false;
        vecSizes.push_back(cv::Size(nWidth, nHeight));
        // nRead is the length of the part just read: 9 for "1920x1080", which leaves szPart on the
        // comma or on the end of the text.
        szPart += nRead;
        if (*szPart == ',')
            szPart++;
        else if (*szPart != '\0')
            return false;
    }
    return !vecSizes.empty();
}

// Stops at the first argument that is unknown or has a bad value. A bad seed falls through to the
// last test, which does not match it, so bOk stays false as for an unknown flag.
bool ParseOptions(int argc, char** argv, CBenchOptions& options)
{
    for (int i = 1; i < argc; i++)
    {
        const char* szValue = nullptr;
        int nSeed = 0;
        bool bOk = false;
        if (TakeValue(argv[i], "--sizes", szValue))
            bOk = ParseSizes(szValue, options.vecSizes);
        else if (TakeValue(argv[i], "--frames", szValue))
            bOk = ParseCount(szValue, 1, options.nFrames);
        else if (TakeValue(argv[i], "--ecc_frames", szValue))
            bOk = ParseCount(szValue, 0, options.nEccFrames);
        else if (TakeValue(argv[i], "--seed", szValue) && ParseCount(szValue, 0, nSeed))
            bOk = true, options.nSeed = (unsigned)nSeed;
        else if (TakeValue(argv[i], "--max_error_px", szValue))
            bOk = (options.dMaxError = std::strtod(szValue, nullptr), true);
        if (!bOk)
        {
            std::fprintf(stderr, "full_frame_benchmark: bad argument \"%s\"; %s\n", argv[i], kUsage);
            return false;
        }
    }
    return true;
}

// Takes a copy, so that sorting leaves the caller's values in frame order. An empty list gives 0.
double Median(std::vector<double> vecValues)
{
    if (vecValues.empty())
        return 0;
    std::sort(vecValues.begin(), vecValues.end());
    const size_t nMiddle = vecValues.size() / 2;
    // An even count averages the two middle values: 1, 2, 4, 10 gives 3. One infinite middle value
    // makes the median infinite, so errors of 0.1, 0.2 and two kNoEstimate give kNoEstimate.
    return vecValues.size() % 2 == 1 ? vecValues[nMiddle] : (vecValues[nMiddle - 1] + vecValues[nMiddle]) / 2;
}

// The outcome of one method at one frame size. Both vectors hold one entry per timed frame,
// failures included: a failed frame keeps its time and gets kNoEstimate as its error.
struct CMethodRow
{
    int nFrames = 0;
    int nSuccesses = 0;
    std::vector<double> vecMilliseconds;
    std::vector<double> vecErrors;
    // Stays -1 when the method had no frames or the peak could not be measured.
    double dPeakBytesPerPixel = -1;
    CPhaseBreakdown breakdown;

    double MeanMilliseconds() const
    {
        double dSum = 0;
        for (double dValue : vecMilliseconds)
            dSum += dValue;
        return vecMilliseconds.empty() ? 0 : dSum / vecMilliseconds.size();
    }
};

// OpenCV's thread count is global to the process, so it must be set anew for each method, or the
// previous method's count would stay in force. A method that leaves nThreads at 0 gets all cores.
void UseThreads(const CFrameMethod& method)
{
    cv::setNumThreads(method.nThreads > 0 ? method.nThreads : cv::getNumberOfCPUs());
}

// Every frame once, timed, after an untimed first call that wakes the thread pool;
// then the peak memory of one call from the method's starting state.
CMethodRow RunMethod(CFrameMethod& method, const CFullFrames& frames, double dMaxError)
{
    CMethodRow row;
    UseThreads(method);
    row.nFrames = std::min(method.nMaxFrames, (int)frames.vecMoving.size());
    if (row.nFrames == 0)
        return row;
    cv::Matx33d matWarp;
    const CPhaseTimes* pPhases = nullptr;
    method.run(0, matWarp, pPhases);
    // Drops what the warm-up call left behind, so that the timed frame 0 pays for setting the
    // Registrar's reference. Between the timed frames there is no restart: the series pays that
    // cost once.
    method.restart();
    for (int i = 0; i < row.nFrames; i++)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool bOk = method.run(i, matWarp, pPhases);
        // The clock is read before the corner error is computed, which keeps that work out of the
        // time.
        const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double dError = bOk ? CornerError(matWarp, frames.vecTruth[i], frames.matFixed.size()) : kNoEstimate;
        row.vecMilliseconds.push_back(dSeconds * kMillisecondsPerSecond);
        row.vecErrors.push_back(dError);
        row.nSuccesses += bOk && dError < dMaxError ? 1 : 0;
        // pPhases points into the method's own result, which the next run overwrites, so the
        // breakdown must get it within this iteration.
        row.breakdown.Add(dSeconds, pPhases);
    }
    // Without this the Registrar would still hold its reference, and the measured call would not
    // include setting it.
    method.restart();
    const double dBytes = PeakBytesOf([&] { method.run(0, matWarp, pPhases); });
    // A negative count means no measurement and becomes -1. Otherwise the bytes are spread over
    // the reference's pixels: 20736000 bytes at 1920 x 1080 give 10.
    row.dPeakBytesPerPixel = dBytes < 0 ? -1 : dBytes / frames.matFixed.total();
    method.restart();
    return row;
}

// The median corner error, "none" when more than half of the registrations gave no estimate.
void PrintRow(const CFrameMethod& method, const CMethodRow& row)
{
    const double dMedianError = Median(row.vecErrors);
    // The exact comparison works because kNoEstimate is infinite, and an average with an infinite
    // value is infinite again.
    const std::string strError = dMedianError == kNoEstimate ? "none" : cv::format("%.3f", dMedianError);
    std::printf("  %-30s %7d %10.2f %10.2f %8.1f%% %12s %12.1f\n", method.strName.c_str(), row.nFrames,
                Median(row.vecMilliseconds), row.MeanMilliseconds(),
                row.nFrames > 0 ? 100.0 * row.nSuccesses / row.nFrames : 0.0, strError.c_str(),
                row.dPeakBytesPerPixel);
}

// Halves the image nLevel times, rounding odd sizes up: 1080 rows become 540, 270, 135, 68.
// pyrDown's default size rounds the same way, so weights and images of a level match. Only
// INTER_NEAREST is told apart, and it keeps weights of 0 and 255 unblended; any other value means
// pyrDown. Level 0 shares the pixels of mat.
cv::Mat Reduced(const cv::Mat& mat, int nLevel, int nInterpolation)
{
    cv::Mat matLevel = mat;
    for (int i = 0; i < nLevel; i++)
    {
        cv::Mat matBelow;
        if (nInterpolation == cv::INTER_NEAREST)
            cv::resize(matLevel, matBelow, cv::Size((matLevel.cols + 1) / 2, (matLevel.rows + 1) / 2), 0, 0,
                       cv::INTER_NEAREST);
        else
            cv::pyrDown(matLevel, matBelow);
        matLevel = matBelow;
    }
    return matLevel;
}

// The cost of each pyramid level on its own: the first frame's images reduced to the
// level and registered there alone (one level), its precomputation in milliseconds and
// the per-step cost of the loop's phases.
void PrintLevelCosts(const CFullFrames& frames, int nLevels)
{
    std::printf("\n  per level, first frame alone at the level, 1 thread: precomputation ms, loop ms per step\n");
    std::printf("  %5s %11s %6s %9s %9s %9s %9s %9s %9s\n", "level", "size", "steps", "gradient", "weighted",
                "inverse", "warp", "sums", "solve");
    cv::setNumThreads(1);
    regcore::RegistrationOptions options;
    // One level keeps registerImages at the size it is given, so the phase times belong to this
    // level alone.
    options.pyramidLevels = 1;
    options.threads = 1;
    for (int nLevel = 0; nLevel < nLevels; nLevel++)
    {
        const cv::Mat matFixed = Reduced(frames.matFixed, nLevel, cv::INTER_LINEAR);
        const cv::Mat matMoving = Reduced(frames.vecMoving[0], nLevel, cv::INTER_LINEAR);
        const cv::Mat matWeights = Reduced(frames.matWeights, nLevel, cv::INTER_NEAREST);
        const regcore::RegistrationResult result = regcore::registerImages(matFixed, matMoving, options, matWeights);
        // Turns a phase's seconds into milliseconds per step: 0.05 s over 10 steps gives 5 ms. At
        // least one step is assumed, which avoids a division by zero when none was taken.
        const double dPerStep = kMillisecondsPerSecond / std::max(result.steps, 1);
        const CPhaseTimes& phases = result.phases;
        std::printf("  %5d %5dx%-5d %6d %9.3f %9.3f %9.3f %9.4f %9.4f %9.4f\n", nLevel, matFixed.cols, matFixed.rows,
                    result.steps, phases.Seconds(RegistrationPhase::Gradients) * kMillisecondsPerSecond,
                    phases.Seconds(RegistrationPhase::WeightedPixels) * kMillisecondsPerSecond,
                    phases.Seconds(RegistrationPhase::Inverse) * kMillisecondsPerSecond,
                    phases.Seconds(RegistrationPhase::Warp) * dPerStep,
                    phases.Seconds(RegistrationPhase::StepSums) * dPerStep,
                    phases.Seconds(RegistrationPhase::Solve) * dPerStep);
    }
}

// The face methods that missed a frame.
int BenchSize(cv::Size size, const CBenchOptions& options)
{
    // Makes the frames, runs and prints each method, then the comparisons that need several rows
    // at once.
    CFullFrameSettings settings;
    settings.size = size;
    settings.nFrames = options.nFrames;
    settings.nSeed = options.nSeed;
    const CFullFrames frames = MakeFullFrames(REGBENCH_PICTURE, settings);
    // The methods refer to frames, which is declared first and therefore outlives them.
    std::vector<CFrameMethod> vecMethods = FullFrameMethods(frames, options.nEccFrames);
    std::printf("\n%d x %d, %d frames (ECC and ORB: %d), success: corner error < %g px\n", size.width, size.height,
                options.nFrames, std::min(options.nFrames, options.nEccFrames), options.dMaxError);
    std::printf("  %-30s %7s %10s %10s %9s %12s %12s\n", "method", "frames", "median ms", "mean ms", "success",
                "median err", "peak B/px");
    int nMissing = 0;
    std::vector<CMethodRow> vecRows;
    for (CFrameMethod& method : vecMethods)
    {
        vecRows.push_back(RunMethod(method, frames, options.dMaxError));
        PrintRow(method, vecRows.back());
        // Shows each row as soon as it is done, since the next method may take long.
        std::fflush(stdout);
        // Each face method counts on its own: a frame missed by all four adds 4. Misses of ECC and
        // ORB are printed but do not fail the run.
        if (method.bFace)
            nMissing += vecRows.back().nFrames - vecRows.back().nSuccesses;
    }
    // The fixed indices rely on the order in FullFrameMethods: 1 is registerImages and 2 the
    // Registrar, both on all cores. Means are compared, not medians, because only the mean carries
    // the Registrar's costly first frame. 40 ms against 25 ms prints 1.60.
    std::printf("  Registrar per frame against independent calls on all threads: %.2f times faster\n",
                vecRows[1].MeanMilliseconds() / std::max(vecRows[2].MeanMilliseconds(), 1e-9));
    vecRows[0].breakdown.Print("registerImages, threads 1");
    vecRows[1].breakdown.Print("registerImages, threads 0 (all)");
    // A further registration of the first frame, with default options, tells how many levels there
    // are to list.
    if (PhaseTimesCollected())
        PrintLevelCosts(frames, std::min(kBreakdownLevels, regcore::registerImages(frames.matFixed,
                                                                                  frames.vecMoving[0],
                                                                                  regcore::RegistrationOptions(),
                                                                                  frames.matWeights)
                                                              .pyramidLevels));
    // A negative count gives OpenCV its default back after the methods' own settings.
    cv::setNumThreads(-1);
    return nMissing;
}
}

int main(int argc, char** argv)
{
    CBenchOptions options;
    // Bad arguments exit with 2, missed registrations and exceptions with 1.
    if (!ParseOptions(argc, argv, options))
        return 2;
    try
    {
        int nMissing = 0;
        for (const cv::Size& size : options.vecSizes)
            nMissing += BenchSize(size, options);
        // Tested after the loop, so that a miss at one size does not keep the others from being
        // measured.
        if (nMissing > 0)
        {
            std::printf("FAILED: %d registrations of the face missed by %g px or more\n", nMissing,
                        options.dMaxError);
            return 1;
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "full_frame_benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
