// The performance test's random motions: the clock's seeds drive the generator as they
// are, and small seeds, given with --seed, give motions of the normal spread too.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "CvHandles.h"
#include "RandomMotions.h"

namespace
{
const int kCount = 5;

// The generator's first normal draw was the seed times about 1e-9 of a deviation.
TEST(RandomMotionsTest, SmallSeedsGiveAFirstMotionOfNormalSize)
{
    for (int64_t nSeed : {0, 1, 2, 1000, (1 << 30) - 1})
    {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        const CMatPtr pMatMotions(CreateRandomMotions(nSeed));
        const CMotion motion = MotionAt(pMatMotions.get(), 0);
        EXPECT_GT(std::fabs(motion.fRotAngle), 0.1 * kAngleSigma);
        EXPECT_LT(std::fabs(motion.fRotAngle), 3 * kAngleSigma);
    }
}

// Over many small seeds the first angles spread as the deviation says.
TEST(RandomMotionsTest, FirstAnglesOfSmallSeedsHaveTheGivenDeviation)
{
    const int nSeeds = 400;
    double dSumOfSquares = 0;
    for (int64_t nSeed = 0; nSeed < nSeeds; nSeed++)
    {
        const CMatPtr pMatMotions(CreateRandomMotions(nSeed, 1, kAngleSigma, kOffsetSigma));
        const double dAngle = MotionAt(pMatMotions.get(), 0).fRotAngle;
        dSumOfSquares += dAngle * dAngle;
    }
    const double dDeviation = std::sqrt(dSumOfSquares / nSeeds);
    EXPECT_GT(dDeviation, 0.8 * kAngleSigma);
    EXPECT_LT(dDeviation, 1.2 * kAngleSigma);
}

// The menu's seeds and the reference seed keep their recorded motions: OpenCV's
// generator seeded with them directly, bit for bit.
TEST(RandomMotionsTest, SeedsFromTwoToTheThirtyOnSeedTheGeneratorAsTheyAre)
{
    for (int64_t nSeed : {(int64_t)1 << 30, kReferenceSeed, (int64_t)4294967295LL})
    {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        CvRNG rng = cvRNG(nSeed);
        const CMatPtr pMatExpected(cvCreateMat(kCount, 1, CV_32FC3));
        cvRandArr(&rng, pMatExpected.get(), CV_RAND_NORMAL, cvScalar(0, 0, 0, 0),
                  cvScalar(kAngleSigma, kOffsetSigma, kOffsetSigma, 0));
        const CMatPtr pMatMotions(CreateRandomMotions(nSeed, kCount, kAngleSigma, kOffsetSigma));
        EXPECT_EQ(0, std::memcmp(pMatExpected->data.ptr, pMatMotions->data.ptr, kCount * 3 * sizeof(float)));
    }
}
}
