// The sweep's index space, its shards and their share, its settings and its motions.
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SweepIndex.h"
#include "SweepMotion.h"
#include "SweepSettings.h"
#include "SweepShare.h"

namespace
{
// One sweep shape: four sizes whose product is the number of registrations, and the number of
// shards its scenes are dealt to. Distortions stay at the index's default, so {2, 3, 4, 5, 7}
// stands for 120 indices in 24 scenes over 7 shards.
struct CIndexCase
{
    int nPictures, nShifts, nTrials, nMethods, nShards;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CIndexCase; without it a failure prints the bytes of the struct.
void PrintTo(const CIndexCase& c, std::ostream* pStream)
{
    *pStream << c.nPictures << " pictures, " << c.nShifts << " shifts, " << c.nTrials << " trials, " << c.nMethods
             << " methods, " << c.nShards << " shards";
}

class SweepIndexTest : public testing::TestWithParam<CIndexCase>
{
};

TEST_P(SweepIndexTest, EveryIndexIsOnePointAndOneShard)
{
    const CIndexCase& c = GetParam();
    const CSweepIndex index(c.nPictures, c.nShifts, c.nTrials, c.nMethods);
    // Fatal, because the loop and the checks after it take their range from Count().
    ASSERT_EQ(index.Count(), (size_t)(c.nPictures * c.nShifts * c.nTrials * c.nMethods));
    std::set<std::vector<int>> setPoints;
    for (size_t i = 0; i < index.Count(); i++)
    {
        const CSweepPoint point = index.At(i);
        // The round trip shows that At loses nothing: two indices with the same point could not
        // both come back as themselves.
        ASSERT_EQ(index.IndexOf(point), i);
        EXPECT_LT(point.nPicture, c.nPictures);
        EXPECT_LT(point.nShift, c.nShifts);
        EXPECT_LT(point.nTrial, c.nTrials);
        EXPECT_LT(point.nMethod, c.nMethods);
        setPoints.insert({point.nPicture, point.nShift, point.nTrial, point.nMethod});
        // A scene's methods are consecutive indices.
        EXPECT_EQ(index.SceneStart(i / (size_t)c.nMethods) + (size_t)point.nMethod, i);
        // InShard takes a scene number, not an index, and counts shards from 1. With 5 methods,
        // indices 10 to 14 all ask for scene 2, so no scene is split between shards.
        int nOwners = 0;
        for (int k = 1; k <= c.nShards; k++)
            nOwners += InShard(i / (size_t)c.nMethods, k, c.nShards) ? 1 : 0;
        EXPECT_EQ(nOwners, 1) << "index " << i;
    }
    // Equal sizes mean that no point was inserted twice.
    EXPECT_EQ(setPoints.size(), index.Count());
    // The method varies fastest, the picture slowest.
    EXPECT_EQ(index.At(1).nMethod, c.nMethods > 1 ? 1 : 0);
    EXPECT_EQ(index.At(index.Count() - 1).nPicture, c.nPictures - 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SweepIndexTest,
                         testing::Values(CIndexCase{1, 1, 1, 1, 1}, CIndexCase{1, 2, 3, 3, 2},
                                         CIndexCase{2, 3, 4, 5, 7}, CIndexCase{3, 10, 2, 1, 4}),
                         [](const testing::TestParamInfo<CIndexCase>& paramInfo) {
                             // The name is built from all five numbers, as in 2x3x4x5_in_7_shards,
                             // because GoogleTest needs a different name for each case and takes
                             // only letters, digits and underscores.
                             const CIndexCase& c = paramInfo.param;
                             return std::to_string(c.nPictures) + "x" + std::to_string(c.nShifts) + "x" +
                                    std::to_string(c.nTrials) + "x" + std::to_string(c.nMethods) + "_in_" +
                                    std::to_string(c.nShards) + "_shards";
                         });

// A shard's share: the scenes of the used pictures with s % N == K - 1, each with all of
// its methods; the shards together hold every scene of the sweep once.
TEST(SweepShareTest, EachShardRunsItsScenesOfTheUsedPictures)
{
    // vecUsed has one flag per picture, vecScenes is the chosen shard's share in ascending order,
    // and nSweepRegistrations counts all shards. The remainder is taken of a scene's number in the
    // full index, gaps included: with picture 1 of 3 unused, scenes 3 to 5 drop out, and shard 1
    // of 2 keeps 0, 2, 6 and 8 while shard 2 keeps only 1 and 7.
    const struct
    {
        const char* szCase;
        int nPictures, nShifts, nTrials, nMethods, nDistortions;
        std::vector<bool> vecUsed;
        int nShard, nShards;
        std::vector<size_t> vecScenes;
        size_t nSweepRegistrations;
    } kCases[] = {
        {"one shard runs everything", 1, 2, 3, 2, 1, {true}, 1, 1, {0, 1, 2, 3, 4, 5}, 12},
        {"every fourth scene", 1, 2, 3, 2, 1, {true}, 2, 4, {1, 5}, 12},
        {"an unused picture in the middle", 3, 1, 3, 1, 1, {true, false, true}, 1, 2, {0, 2, 6, 8}, 6},
        {"the other half", 3, 1, 3, 1, 1, {true, false, true}, 2, 2, {1, 7}, 6},
        {"more shards than scenes", 1, 1, 2, 3, 1, {true}, 3, 5, {}, 6},
        {"no picture used", 2, 1, 1, 1, 1, {false, false}, 1, 1, {}, 0},
        {"distortions are scenes of their own", 2, 1, 1, 1, 2, {false, true}, 3, 3, {2}, 2},
    };
    for (const auto& c : kCases)
    {
        const CSweepIndex index(c.nPictures, c.nShifts, c.nTrials, c.nMethods, c.nDistortions);
        const CSweepShare share(index, c.vecUsed, c.nShard, c.nShards);
        std::vector<size_t> vecScenes;
        // Asking scene by scene in ascending order gives a list that can be compared with the
        // expected one as it is.
        for (size_t s = 0; s < index.SceneCount(); s++)
        {
            if (share.ShardRunsScene(s))
                vecScenes.push_back(s);
            // The way back from a scene to its picture goes through the scene's first index, as At
            // knows indices only.
            EXPECT_EQ(share.SweepHasScene(s), (bool)c.vecUsed[(size_t)index.At(index.SceneStart(s)).nPicture])
                << c.szCase << ", scene " << s;
        }
        EXPECT_EQ(vecScenes, c.vecScenes) << c.szCase;
        EXPECT_EQ(share.ShardRegistrations(), c.vecScenes.size() * (size_t)c.nMethods) << c.szCase;
        EXPECT_EQ(share.SweepRegistrations(), c.nSweepRegistrations) << c.szCase;
        // The sum over all K catches a scene that two shards run or that none does, which a look
        // at a single shard would not show.
        size_t nAllShards = 0;
        for (int k = 1; k <= c.nShards; k++)
            nAllShards += CSweepShare(index, c.vecUsed, k, c.nShards).ShardRegistrations();
        EXPECT_EQ(nAllShards, c.nSweepRegistrations) << c.szCase;
    }
}

TEST(SweepShardTest, ParsesKOfNAndRefusesTheRest)
{
    // The refused texts cover K above N, zeros, a sign, text after the number, an inner space, a
    // missing half, and a number too large for a 32-bit int.
    struct
    {
        const char* szText;
        bool bValid;
        int nShard, nShards;
    } cases[] = {
        {"1/1", true, 1, 1}, {"3/4", true, 3, 4},   {"12/12", true, 12, 12}, {"3/2", false, 0, 0},
        {"0/2", false, 0, 0}, {"1/0", false, 0, 0}, {"-1/2", false, 0, 0},   {"1/2x", false, 0, 0},
        {"1", false, 0, 0},  {"/2", false, 0, 0},   {"1/ 2", false, 0, 0},   {"", false, 0, 0},
        {"99999999999/1", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        // Set anew for each case, so that numbers parsed from an earlier text cannot satisfy a
        // later check.
        int nShard = 0;
        int nShards = 0;
        ASSERT_EQ(ParseShard(c.szText, nShard, nShards), c.bValid) << c.szText;
        if (c.bValid)
        {
            EXPECT_EQ(nShard, c.nShard) << c.szText;
            EXPECT_EQ(nShards, c.nShards) << c.szText;
        }
    }
}

TEST(SweepSettingsTest, ChecksEveryKindOfBadValue)
{
    // Each case makes one change to settings that are valid by default, so the error can only come
    // from that change. NaN has a case of its own because it compares false with everything, and a
    // plain test for less than 0 would let it pass.
    struct
    {
        const char* szCase;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*change)(CSweepSettings&);
        const char* szError;
    } cases[] = {
        {"defaults", [](CSweepSettings&) {}, ""},
        {"no picture", [](CSweepSettings& s) { s.vecPictures.clear(); }, "no picture given"},
        {"empty shift list", [](CSweepSettings& s) { s.vecShifts.clear(); }, "the shift list is empty"},
        {"shift twice", [](CSweepSettings& s) { s.vecShifts = {2, 4, 2}; }, "a shift is listed twice"},
        {"picture twice", [](CSweepSettings& s) { s.vecPictures = {"a.jpg", "b.jpg", "a.jpg"}; },
         "a picture is listed twice"},
        {"negative shift", [](CSweepSettings& s) { s.vecShifts = {2, -1}; }, "a shift must be"},
        {"shift not a number", [](CSweepSettings& s) { s.vecShifts = {NAN}; }, "a shift must be"},
        {"no trials", [](CSweepSettings& s) { s.nTrials = 0; }, "--trials must be"},
        {"unknown method", [](CSweepSettings& s) { s.vecMethods = {"register", "bogus"}; },
         "unknown method 'bogus' (known: register, register2, "},
        {"method twice", [](CSweepSettings& s) { s.vecMethods = {"ecc", "ecc"}; }, "a method is listed twice"},
        {"negative threads", [](CSweepSettings& s) { s.nThreads = -1; }, "--threads must be"},
        {"shard beyond count", [](CSweepSettings& s) { s.nShard = 3, s.nShards = 2; }, "the shard must be K/N"},
    };
    for (const auto& c : cases)
    {
        CSweepSettings settings;
        c.change(settings);
        const std::string strError = settings.Check();
        // The empty text needs its own branch: every message starts with an empty prefix, so the
        // search below would accept any error for the defaults.
        if (*c.szError == '\0')
            EXPECT_EQ(strError, "") << c.szCase;
        else
            EXPECT_EQ(strError.rfind(c.szError, 0), 0u) << c.szCase << ": " << strError;
    }
}

TEST(SweepMotionTest, ShiftHasItsLengthAndTheAngleItsRange)
{
    // A shift of 0 belongs to the range: it must give no offset and, as the angle is bounded by
    // half the shift, no turn either.
    for (float fShift : {0.0f, 2.0f, 15.0f, 30.0f})
        for (int nTrial = 0; nTrial < 200; nTrial++)
        {
            const CMotion motion = SweepMotion(7, fShift, nTrial);
            // The tolerance grows with the shift because float rounding does: 0.0001 at 0, about
            // 0.0031 at 30.
            EXPECT_NEAR(std::hypot(motion.fOffsX, motion.fOffsY), fShift, 1e-4 * (1 + fShift));
            EXPECT_LE(std::fabs(motion.fRotAngle), fShift / 2);
        }
}

// Equality is exact on purpose, since a shard or another thread must arrive at the very same
// motion from the same three values.
TEST(SweepMotionTest, DependsOnSeedShiftAndTrialAlone)
{
    const CMotion motion = SweepMotion(7, 10, 3);
    const CMotion again = SweepMotion(7, 10, 3);
    EXPECT_EQ(motion.fRotAngle, again.fRotAngle);
    EXPECT_EQ(motion.fOffsX, again.fOffsX);
    EXPECT_EQ(motion.fOffsY, again.fOffsY);
    // Each of the three differs from the first call in one argument only: the seed, the trial, the
    // shift.
    for (const CMotion& other : {SweepMotion(8, 10, 3), SweepMotion(7, 10, 4), SweepMotion(7, 12, 3)})
        EXPECT_NE(motion.fOffsX, other.fOffsX);
}

TEST(SweepMotionTest, DirectionsAndAnglesSpreadOverTheirRanges)
{
    // Over many trials every quadrant of directions and both signs of angle occur.
    int nQuadrants[4] = {0, 0, 0, 0};
    int nPositiveAngles = 0;
    const int nTrials = 400;
    for (int nTrial = 0; nTrial < nTrials; nTrial++)
    {
        const CMotion motion = SweepMotion(1, 20, nTrial);
        // Negative x adds 1 and negative y adds 2, so the four sign pairs map to 0 to 3; an offset
        // of (-3, -4) counts in 3.
        nQuadrants[(motion.fOffsX < 0 ? 1 : 0) + (motion.fOffsY < 0 ? 2 : 0)]++;
        nPositiveAngles += motion.fRotAngle > 0 ? 1 : 0;
    }
    // An even spread would put 100 of the 400 trials in each quadrant, and more than 50 are asked
    // for. Positive angles must number between 134 and 265. The seed is fixed, so the outcome does
    // not vary from run to run.
    for (int nCount : nQuadrants)
        EXPECT_GT(nCount, nTrials / 8);
    EXPECT_GT(nPositiveAngles, nTrials / 3);
    EXPECT_LT(nPositiveAngles, 2 * nTrials / 3);
}
}
