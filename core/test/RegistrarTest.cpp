// regcore::Registrar: a reference precomputed once and reused gives the results of
// independent calls, on one thread and on several at once.
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FaceTestScenes.h"
#include "TestImages.h"
#include "regcore/regcore.hpp"

namespace
{
// More than 90 of these images must register in the reuse test, since 100 * 9 / 10 = 90 and the
// check is strict.
const int kSeriesLength = 100;

// Equality is exact, with no tolerance: reusing the reference must not change even the last bit of
// an estimate. The warp is compared byte by byte, so 0 and -0 count as different there. The
// failure text is not compared.
bool SameResult(const regcore::RegistrationResult& a, const regcore::RegistrationResult& b)
{
    return a.success == b.success && a.end == b.end && a.iterations == b.iterations && a.steps == b.steps &&
           a.quality == b.quality && a.overlap == b.overlap && a.gain == b.gain && a.bias == b.bias &&
           std::memcmp(a.warp.val, b.warp.val, sizeof(a.warp.val)) == 0;
}

// One fixed picture with its weights, shared by all the moving images that are registered to it.
struct SSeries
{
    cv::Mat matFixed;
    cv::Mat matWeights;
    std::vector<cv::Mat> vecMoving;
};

const SSeries& Series()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe. The threads of the last test can therefore all read the same series, and the
    // const reference keeps them from replacing its members.
    static const SSeries series = [] {
        SSeries s;
        s.vecMoving = MovingSeries(kSeriesLength, &s.matFixed, &s.matWeights);
        return s;
    }();
    return series;
}

std::vector<regcore::RegistrationResult> IndependentCalls(const regcore::RegistrationOptions& options)
{
    std::vector<regcore::RegistrationResult> vecResults;
    // The reference is handed over anew for each image, so this list is the yardstick for a
    // registrar that keeps it. Results are in series order, which lets the tests compare by index.
    for (const cv::Mat& matMoving : Series().vecMoving)
        vecResults.push_back(regcore::registerImages(Series().matFixed, matMoving, options, Series().matWeights));
    return vecResults;
}

std::vector<regcore::RegistrationResult> OneRegistrar(const regcore::RegistrationOptions& options)
{
    regcore::Registrar registrar(options);
    // Set once, before the loop: every registerImage below relies on this one call. The registrar
    // is local, so concurrent callers of this function share only the series and the options.
    registrar.setReference(Series().matFixed, Series().matWeights);
    std::vector<regcore::RegistrationResult> vecResults;
    for (const cv::Mat& matMoving : Series().vecMoving)
        vecResults.push_back(registrar.registerImage(matMoving));
    return vecResults;
}

struct SReuseCase
{
    const char* szName;
    regcore::Motion motion;
    // The cases use 1 for full size only and 0 for coarse to fine.
    int nPyramidLevels;
    bool bPhotometric;
};

class RegistrarTest : public testing::TestWithParam<SReuseCase>
{
};

TEST_P(RegistrarTest, ReusedReferenceGivesTheResultsOfIndependentCalls)
{
    regcore::RegistrationOptions options;
    options.motion = GetParam().motion;
    options.pyramidLevels = GetParam().nPyramidLevels;
    options.photometric = GetParam().bPhotometric;
    const std::vector<regcore::RegistrationResult> vecExpected = IndependentCalls(options);
    const std::vector<regcore::RegistrationResult> vecActual = OneRegistrar(options);
    int nSucceeded = 0;
    for (int i = 0; i < kSeriesLength; i++)
    {
        EXPECT_TRUE(SameResult(vecExpected[i], vecActual[i])) << "image " << i;
        // Counting one side is enough, because SameResult has already compared the success flags.
        nSucceeded += vecActual[i].success ? 1 : 0;
    }
    // The series is one that registers: the comparison is of estimates, not of failures.
    EXPECT_GT(nSucceeded, kSeriesLength * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrarTest,
                         testing::Values(SReuseCase{"rigid at full size", regcore::Motion::Rigid, 1, false},
                                         SReuseCase{"rigid coarse to fine", regcore::Motion::Rigid, 0, false},
                                         SReuseCase{"affine coarse to fine", regcore::Motion::Affine, 0, false},
                                         SReuseCase{"photometric rigid", regcore::Motion::Rigid, 1, true}),
                         CCaseName());

// A new reference replaces the old one's precomputation; a reference changed by the
// caller after setReference does not reach the registrar, which holds a copy.
TEST(RegistrarReferenceTest, ANewReferenceIsPrecomputedAgain)
{
    const CFaceScene first = RotatedFaceScene(1, 2, -1);
    const CFaceScene second = RotatedFaceScene(-2, -3, 2);
    // A clone has its own pixels, so blackening it below leaves second.matFixed intact for the
    // independent call.
    cv::Mat matSecondFixed = second.matFixed.clone();
    cv::Mat matSecondFixedShifted;
    regcore::RegistrationOptions options;
    regcore::Registrar registrar(options);
    registrar.setReference(first.matFixed, first.matWeights);
    const regcore::RegistrationResult resultFirst = registrar.registerImage(first.matMoving);
    registrar.setReference(matSecondFixed, second.matWeights);
    // Done between setReference and registerImage on purpose: if the registrar shared these
    // pixels, it would now register against black and differ from the independent call.
    matSecondFixed.setTo(0);
    const regcore::RegistrationResult resultSecond = registrar.registerImage(second.matMoving);

    EXPECT_TRUE(SameResult(regcore::registerImages(first.matFixed, first.matMoving, options, first.matWeights),
                           resultFirst));
    EXPECT_TRUE(SameResult(regcore::registerImages(second.matFixed, second.matMoving, options, second.matWeights),
                           resultSecond));
    // Without this, two identical failures would satisfy the comparison above.
    EXPECT_TRUE(resultSecond.success) << resultSecond.failure;
}

// Each thread its own registrar, all at once, over the same series: every thread gets
// the results of one thread alone.
TEST(RegistrarThreadTest, SeveralThreadsAtOnceGetTheResultsOfOne)
{
    const int kThreads = 4;
    regcore::RegistrationOptions options;
    // Computed before any thread starts, which also builds the shared series.
    const std::vector<regcore::RegistrationResult> vecExpected = OneRegistrar(options);
    // Sized up front, so the vector never reallocates while threads run; each thread assigns only
    // its own element and needs no lock.
    std::vector<std::vector<regcore::RegistrationResult>> vecPerThread(kThreads);
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; t++)
    {
        // t is captured by value because the loop goes on changing it. The references stay valid
        // because the threads are joined before this test's locals go away.
        vecThreads.emplace_back([t, &options, &vecPerThread] {
            // Half the threads by one-call registrations, half by a registrar.
            vecPerThread[t] = t % 2 == 0 ? OneRegistrar(options) : IndependentCalls(options);
        });
    }
    // Joining comes before the results are read, and a std::thread destroyed while still joinable
    // would terminate the program.
    for (std::thread& thread : vecThreads)
        thread.join();
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kSeriesLength; i++)
            EXPECT_TRUE(SameResult(vecExpected[i], vecPerThread[t][i])) << "thread " << t << ", image " << i;
}
}
