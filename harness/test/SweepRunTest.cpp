// A small sweep run in-process: its rows, their independence of the thread count,
// shards merged back into the single run, the plots and pictures it must skip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "MethodCatalog.h"
#include "SweepCsv.h"
#include "SweepMerge.h"
#include "SweepMotion.h"
#include "SweepPlots.h"
#include "SweepRun.h"
#include "SweepSummary.h"
#include "TestSupport.h"

namespace
{
// One picture, two shifts and three trials make six scenes, each with every method of the catalog,
// since vecMethods keeps its default. The tests that share the fixture's rows format them with
// these settings again, so a change here changes the row counts and the expected texts below.
CSweepSettings SmallSweep(int nThreads)
{
    CSweepSettings settings;
    settings.vecPictures = {PicturePath()};
    settings.vecShifts = {4, 20};
    settings.nTrials = 3;
    settings.nSeed = 11;
    settings.nThreads = nThreads;
    return settings;
}

// A row holds positions in the settings' lists rather than names, so it can only be formatted with
// the settings of the sweep it came from.
std::vector<std::string> CsvLines(const CSweepSettings& settings, const std::vector<CSweepRow>& vecRows)
{
    std::vector<std::string> vecLines;
    for (const CSweepRow& row : vecRows)
        vecLines.push_back(FormatSweepRow(settings, row));
    return vecLines;
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The result of fclose is
// checked because buffered text may reach the disk, and fail to, only there.
void WriteCsvFile(const std::string& strFile, const std::function<void(FILE*)>& fnWrite)
{
    FILE* pFile = std::fopen(strFile.c_str(), "w");
    ASSERT_NE(pFile, nullptr) << strFile;
    fnWrite(pFile);
    ASSERT_EQ(std::fclose(pFile), 0) << strFile;
}

// The CSV text with field nField of line nLine (1: the header) replaced by strValue.
std::string WithField(const std::string& strCsv, size_t nLine, size_t nField, const std::string& strValue)
{
    // Skips nLine - 1 line ends, then nField commas, so fields count from 0 while lines count from
    // 1. Both must exist: a search that finds nothing gives npos, and adding 1 wraps round to the
    // start of the text. Commas are counted as they stand, so no quoted comma may come before the
    // field.
    size_t nStart = 0;
    for (size_t i = 1; i < nLine; i++)
        nStart = strCsv.find('\n', nStart) + 1;
    for (size_t i = 0; i < nField; i++)
        nStart = strCsv.find(',', nStart) + 1;
    // The last field of a line ends at the line break instead of a comma. strValue goes in
    // unquoted, so a comma in it makes one field more.
    const size_t nEnd = strCsv.find_first_of(",\n", nStart);
    return strCsv.substr(0, nStart) + strValue + strCsv.substr(nEnd);
}

// The lines without their processor time, before the end and the distortion (whose texts hold no comma).
std::vector<std::string> WithoutTime(std::vector<std::string> vecLines)
{
    for (std::string& strLine : vecLines)
    {
        // Counting from the back keeps commas in a quoted picture name out of the way. In
        // "...,12,0.034,found,none" nEnd is the comma before "found" and nTime the one before
        // "0.034"; the erase leaves "...,12,found,none".
        const size_t nEnd = strLine.rfind(',', strLine.rfind(',') - 1);
        const size_t nTime = strLine.rfind(',', nEnd - 1);
        strLine.erase(nTime, nEnd - nTime);
    }
    return vecLines;
}

// Holds two runs of the small sweep that differ only in their number of threads, so that the tests
// can share them instead of registering everything again.
class SweepRunTest : public testing::Test
{
protected:
    // GoogleTest calls this once, before the first test of the suite. The pictures must be loaded
    // before a plan is made from them.
    static void SetUpTestSuite()
    {
        std::string strError;
        ASSERT_TRUE(pictures.Load({PicturePath()}, strError)) << strError;
        vecOneThread = RunSweep(CSweepPlan(SmallSweep(1), pictures));
        vecFourThreads = RunSweep(CSweepPlan(SmallSweep(4), pictures));
    }

    // Static, because each test gets a fixture object of its own while the setup runs once. The
    // tests share these, so they must only read them.
    static CSweepPictures pictures;
    static std::vector<CSweepRow> vecOneThread;
    static std::vector<CSweepRow> vecFourThreads;
};

CSweepPictures SweepRunTest::pictures;
std::vector<CSweepRow> SweepRunTest::vecOneThread;
std::vector<CSweepRow> SweepRunTest::vecFourThreads;

TEST_F(SweepRunTest, OneRowPerRegistrationInIndexOrderWithItsMotion)
{
    const CSweepSettings settings = SmallSweep(1);
    const size_t nMethods = MethodNames().size();
    // Two shifts times three trials for the one picture, and one row per method for each of the
    // six scenes. Fatal, as the loop takes every row's index for granted.
    ASSERT_EQ(vecOneThread.size(), 2 * 3 * nMethods);
    for (size_t i = 0; i < vecOneThread.size(); i++)
    {
        const CSweepRow& row = vecOneThread[i];
        // Adds the row's CSV text to every failure reported in this turn of the loop.
        SCOPED_TRACE(FormatSweepRow(settings, row));
        EXPECT_EQ(row.nIndex, i);
        EXPECT_EQ((size_t)row.point.nMethod, i % nMethods);
        // The true motion is computed again from the seed, the shift's value and the trial number.
        // The method has no part in it, so all methods of a scene are given the same task.
        const CMotion motion = SweepMotion(settings.nSeed, settings.vecShifts[row.point.nShift], row.point.nTrial);
        EXPECT_EQ(row.motionTrue.fOffsX, motion.fOffsX);
        EXPECT_EQ(row.motionTrue.fRotAngle, motion.fRotAngle);
        // The comparison is strict, and a NaN error, from a method without an estimate, compares
        // false and so counts as a failure.
        EXPECT_EQ(row.bSuccess, row.fError < kSweepSuccessPixels);
        // A negative count marks a method that does not count iterations. A newly created method
        // already tells which kind it is, without having registered anything.
        EXPECT_EQ(row.nIterations < 0, CreateMethod(MethodNames()[row.point.nMethod])->Iterations() < 0);
        EXPECT_GT(row.dSeconds, 0);
    }
}

TEST_F(SweepRunTest, SmallMotionsAreFoundAndReadBackAsAngleAndShift)
{
    // Every method recovers a 4 px motion; its estimate, read as an angle and the
    // shift of the centre, then lies next to the true one, and the end says it was found.
    const std::set<std::string> setFound = {"accuracy reached", "oscillation", "iteration limit reached",
                                            "criteria met", "found"};
    for (const CSweepRow& row : vecOneThread)
    {
        // Position 0 is the shift of 4 px. Nothing is promised here for the 20 px rows.
        if (row.point.nShift != 0)
            continue;
        SCOPED_TRACE(FormatSweepRow(SmallSweep(1), row));
        EXPECT_TRUE(row.bSuccess);
        EXPECT_EQ(setFound.count(row.strEnd), 1u);
        // The true angle lies within 2 degrees either way, half of the 4 px shift, so 0.2 degrees
        // is tight enough to tell a read-back angle from none at all.
        EXPECT_NEAR(row.motionEstimate.fRotAngle, row.motionTrue.fRotAngle, 0.2);
        EXPECT_NEAR(row.motionEstimate.fOffsX, row.motionTrue.fOffsX, 0.5);
        EXPECT_NEAR(row.motionEstimate.fOffsY, row.motionTrue.fOffsY, 0.5);
    }
}

// The motion is the region's on any picture size: it turns about the region's centre,
// and its offsets are that centre's shift, as the estimates read.
TEST(SweepRegionTest, MotionsTurnAboutTheRegionOnAnyPictureSize)
{
    CScratchDirectory dir(false);
    cv::Mat matLarge;
    // Enlarged so that regions can lie well away from the picture's centre, and saved as PNG,
    // which loses nothing.
    cv::resize(cv::imread(PicturePath()), matLarge, cv::Size(960, 720), 0, 0, cv::INTER_LINEAR);
    cv::imwrite(dir.File("large.png"), matLarge);
    CSweepSettings settings = SmallSweep(2);
    settings.vecPictures = {dir.File("large.png")};
    settings.vecShifts = {4};
    settings.vecMethods = {"register", "coarse-to-fine"};
    // The first region's centre is (175, 125), about 385 px from the picture's centre; 2 degrees
    // are 0.035 radians, and 385 times that is the 13 px named below. The third region, centred on
    // (750, 525), lies on the other side, and "centre" is the case without such a distance.
    for (const char* szRegion : {"100,50,150,150", "centre", "600,400,300,250"})
    {
        SCOPED_TRACE(szRegion);
        ASSERT_TRUE(ParseRegion(szRegion, settings.region));
        CSweepPictures large;
        std::string strError;
        ASSERT_TRUE(large.Load(settings.vecPictures, strError)) << strError;
        // The region goes to the pictures as well as to the settings, and before the plan is made,
        // so that both describe the same scene.
        large.SetRegion(settings.region);
        for (const CSweepRow& row : RunSweep(CSweepPlan(settings, large)))
        {
            SCOPED_TRACE(FormatSweepRow(settings, row));
            // Read about the picture's centre (480, 360) instead, a turn of up to 2 degrees
            // would move the offsets by up to 13 px for the first region.
            EXPECT_TRUE(row.bSuccess);
            EXPECT_NEAR(row.motionEstimate.fOffsX, row.motionTrue.fOffsX, 0.5);
            EXPECT_NEAR(row.motionEstimate.fOffsY, row.motionTrue.fOffsY, 0.5);
            EXPECT_NEAR(row.motionEstimate.fRotAngle, row.motionTrue.fRotAngle, 0.2);
        }
    }
}

// Each distortion is a scene of its own, of the same motion, the same on every thread
// count; it changes I2 and so the estimates, and the rows name it.
TEST(SweepDistortionTest, EachDistortionIsASceneOfTheSameMotion)
{
    CSweepSettings settings = SmallSweep(1);
    settings.vecShifts = {4};
    settings.nTrials = 2;
    settings.vecMethods = {"register", "ecc"};
    // "none" must stay first: the loop below takes the first four rows as the undistorted ones.
    settings.vecDistortions = {"none", "gain=0.5", "bias=40", "noise=5", "blur=1.5", "jpeg=30", "occlude=0.1"};
    CSweepPictures pictures;
    std::string strError;
    ASSERT_TRUE(pictures.Load(settings.vecPictures, strError)) << strError;
    const std::vector<CSweepRow> vecOne = RunSweep(CSweepPlan(settings, pictures));
    settings.nThreads = 3;
    const std::vector<CSweepRow> vecThree = RunSweep(CSweepPlan(settings, pictures));
    // Seven distortions, two trials and two methods give 28 rows.
    ASSERT_EQ(vecOne.size(), 7u * 2u * 2u);
    EXPECT_EQ(WithoutTime(CsvLines(settings, vecOne)), WithoutTime(CsvLines(settings, vecThree)));
    for (size_t i = 0; i < vecOne.size(); i++)
    {
        const CSweepRow& row = vecOne[i];
        // Each distortion holds four rows, two trials by two methods, in the same order. Row 13 is
        // thus noise=5 (13 / 4 = 3), first trial, ECC, and its undistorted partner is row 1 (13 %
        // 4).
        const CSweepRow& undistorted = vecOne[i % 4];
        SCOPED_TRACE(FormatSweepRow(settings, row));
        EXPECT_EQ(row.point.nDistortion, (int)(i / 4));
        // The distortion is the last field of a row, so the text after the last comma is its name.
        EXPECT_EQ(FormatSweepRow(settings, row).substr(FormatSweepRow(settings, row).rfind(',') + 1),
                  settings.vecDistortions[row.point.nDistortion]);
        // With the true motion equal, a different estimate can only come from the changed picture.
        EXPECT_EQ(row.motionTrue.fOffsX, undistorted.motionTrue.fOffsX);
        // Every distortion here leaves a 4 px motion findable, each to its own estimate.
        EXPECT_TRUE(row.bSuccess);
        // Register sees every change of I2; ECC's correlation ignores a gain or a bias, as it should.
        if (row.point.nDistortion != 0 && row.point.nMethod == 0)
        {
            EXPECT_NE(row.motionEstimate.fOffsX, undistorted.motionEstimate.fOffsX);
        }
    }
}

TEST(SweepEndTest, FailuresSayWhyTheyEnded)
{
    // A blank picture holds nothing to register: no method may call its end a success.
    CScratchDirectory dir(false);
    // Every pixel has the same value, so the picture has no gradient and no feature to follow.
    cv::imwrite(dir.File("blank.png"), cv::Mat(300, 400, CV_8UC3, cv::Scalar(90, 90, 90)));
    CSweepSettings settings = SmallSweep(1);
    settings.vecPictures = {dir.File("blank.png")};
    settings.vecShifts = {4};
    // One shift and one trial make a single scene, hence one row per method in the count below.
    settings.nTrials = 1;
    CSweepPictures blank;
    std::string strError;
    ASSERT_TRUE(blank.Load(settings.vecPictures, strError)) << strError;
    const std::vector<CSweepRow> vecRows = RunSweep(CSweepPlan(settings, blank));
    ASSERT_EQ(vecRows.size(), MethodNames().size());
    const std::set<std::string> setFound = {"accuracy reached", "oscillation", "iteration limit reached",
                                            "criteria met", "found"};
    for (const CSweepRow& row : vecRows)
    {
        SCOPED_TRACE(FormatSweepRow(settings, row));
        EXPECT_FALSE(row.bSuccess);
        // A failure must give a reason, and the reason must not be one of the texts that stand for
        // a found motion.
        EXPECT_FALSE(row.strEnd.empty());
        EXPECT_EQ(setFound.count(row.strEnd), 0u);
    }
}

TEST_F(SweepRunTest, ThreadCountsGiveTheSameRowsApartFromTime)
{
    const CSweepSettings settings = SmallSweep(1);
    // The comparison is of formatted text, so every printed digit of estimate and error must
    // agree, and the order of the rows as well; only the processor time may differ between runs.
    EXPECT_EQ(WithoutTime(CsvLines(settings, vecOneThread)), WithoutTime(CsvLines(settings, vecFourThreads)));
}

TEST_F(SweepRunTest, ShardsMergeIntoTheSingleRun)
{
    CScratchDirectory dir(false);
    // Keeps its default shard, so the merge expects the rows of the whole sweep and not those of
    // one part.
    CSweepSettings merge = SmallSweep(2);
    std::vector<std::string> vecConcatenated;
    for (int k = 1; k <= 3; k++)
    {
        CSweepSettings shard = SmallSweep(2);
        shard.nShard = k;
        shard.nShards = 3;
        const std::vector<CSweepRow> vecRows = RunSweep(CSweepPlan(shard, pictures));
        // Six scenes over three shards are two each. The equal share holds only because 3 divides
        // 6.
        EXPECT_EQ(vecRows.size(), vecOneThread.size() / 3);
        // Whole scenes: every method as often as the others, whatever N is to the method count.
        std::vector<int> vecPerMethod(MethodNames().size());
        for (const CSweepRow& row : vecRows)
            vecPerMethod[row.point.nMethod]++;
        // Two scenes per shard mean that each method must occur twice.
        const int nEach = (int)(vecRows.size() / MethodNames().size());
        EXPECT_EQ(vecPerMethod, std::vector<int>(MethodNames().size(), nEach));
        const std::string strFile = dir.File("shard" + std::to_string(k) + ".csv");
        WriteCsvFile(strFile, [&](FILE* pCsv) { WriteSweepCsv(pCsv, shard, vecRows); });
        merge.vecMergeFiles.push_back(strFile);
        const std::vector<std::string> vecLines = ReadLines(strFile);
        // Fatal, because the header is read and then skipped by begin() + 1, which needs at least
        // one line.
        ASSERT_FALSE(vecLines.empty());
        EXPECT_EQ(vecLines[0], kSweepCsvHeader);
        vecConcatenated.insert(vecConcatenated.end(), vecLines.begin() + 1, vecLines.end());
    }
    const std::vector<std::string> vecSingle = WithoutTime(CsvLines(SmallSweep(1), vecOneThread));

    // The files were joined shard by shard, which is not the sweep's order, so both sides are
    // sorted: this compares which rows exist, not where they stand.
    std::vector<std::string> vecSortedShards = WithoutTime(vecConcatenated);
    std::vector<std::string> vecSortedSingle = vecSingle;
    std::sort(vecSortedShards.begin(), vecSortedShards.end());
    std::sort(vecSortedSingle.begin(), vecSortedSingle.end());
    EXPECT_EQ(vecSortedShards, vecSortedSingle);

    // The merge itself has to restore index order, so its output is compared with the single run
    // without sorting.
    std::vector<CMergedRow> vecMerged;
    std::string strError;
    ASSERT_TRUE(ReadSweepShards(CSweepPlan(merge, pictures), vecMerged, strError)) << strError;
    WriteCsvFile(dir.File("merged.csv"), [&](FILE* pCsv) { WriteMergedCsv(pCsv, vecMerged); });
    std::vector<std::string> vecMergedLines = ReadLines(dir.File("merged.csv"));
    ASSERT_FALSE(vecMergedLines.empty());
    EXPECT_EQ(vecMergedLines[0], kSweepCsvHeader);
    // vecSingle was formatted from rows and has no header line.
    vecMergedLines.erase(vecMergedLines.begin());
    EXPECT_EQ(WithoutTime(vecMergedLines), vecSingle);
    // Exact equality asks that the error be written with enough digits to read back as the same
    // float.
    for (size_t i = 0; i < vecMerged.size(); i++)
        EXPECT_EQ(vecMerged[i].row.fError, vecOneThread[i].fError);
}

TEST_F(SweepRunTest, MergeRefusesShardsThatDoNotMakeTheSweep)
{
    CScratchDirectory dir(false);
    const CSweepSettings settings = SmallSweep(1);
    // The complete and valid file from which most of the broken ones below are made.
    WriteCsvFile(dir.File("all.csv"), [&](FILE* pCsv) { WriteSweepCsv(pCsv, settings, vecOneThread); });
    // The first five registrations: too few when given alone, and duplicates when given together
    // with all.csv.
    const std::vector<CSweepRow> vecHalf(vecOneThread.begin(), vecOneThread.begin() + 5);
    WriteCsvFile(dir.File("part.csv"), [&](FILE* pCsv) { WriteSweepCsv(pCsv, settings, vecHalf); });
    WriteFileText(dir.File("text.csv"), "not,a,sweep\n1,2,3\n");
    // Only a header, since the missing end column must be noticed there.
    WriteFileText(dir.File("old.csv"), std::string(kSweepCsvHeaderWithoutEnd) + "\n");
    // A merge holds a row of each file at a time: each must be in the sweep's order.
    std::vector<std::string> vecSwapped = ReadLines(dir.File("all.csv"));
    std::swap(vecSwapped[1], vecSwapped[2]);
    std::string strSwapped;
    for (const std::string& strLine : vecSwapped)
        strSwapped += strLine + "\n";
    WriteFileText(dir.File("swapped.csv"), strSwapped);
    std::string strOtherPicture = ReadFileText(dir.File("all.csv"));
    strOtherPicture.replace(strOtherPicture.find(PicturePath()), PicturePath().size(), "other.jpg");
    WriteFileText(dir.File("other-picture.csv"), strOtherPicture);

    // Rows that contradict themselves: line 2 is register's row, line 6 ecc's, both found.
    const std::string strAll = ReadFileText(dir.File("all.csv"));
    ASSERT_NE(ReadLines(dir.File("all.csv"))[5].find(",ecc,"), std::string::npos);
    // Each edit takes the valid file and changes fields of a single line, counted from 0: 4 is the
    // true angle, 7 to 9 the estimate, 10 the error, 11 success, 12 iterations, 13 time, 14 the
    // end, 15 the distortion. The NaN and infinite errors also set success to 0, so that the row
    // breaks only the rule under test. In "fields-short.csv" the value "0.1," brings its own
    // comma, hence 17 fields.
    struct
    {
        const char* szFile;
        size_t nLine;
        std::vector<std::pair<size_t, std::string>> vecFields;
    } edits[] = {
        {"success-far.csv", 2, {{10, "5"}}},
        {"success-none.csv", 2, {{7, ""}, {8, ""}, {9, ""}, {10, ""}}},
        {"success-two.csv", 2, {{11, "2"}}},
        {"error-nan.csv", 2, {{10, "nan"}, {11, "0"}}},
        {"error-inf.csv", 2, {{10, "inf"}, {11, "0"}}},
        {"error-negative.csv", 2, {{10, "-0.5"}}},
        {"error-alone.csv", 2, {{7, ""}, {8, ""}, {9, ""}, {11, "0"}}},
        {"estimate-nan.csv", 2, {{8, "nan"}}},
        {"estimate-part.csv", 2, {{9, ""}}},
        {"true-nan.csv", 2, {{4, "nan"}}},
        {"time-negative.csv", 2, {{13, "-0.001"}}},
        {"time-nan.csv", 2, {{13, "nan"}}},
        {"time-inf.csv", 6, {{13, "inf"}}},
        {"iterations-negative.csv", 2, {{12, "-2"}}},
        {"iterations-missing.csv", 2, {{12, ""}}},
        {"iterations-ecc.csv", 6, {{12, "3"}}},
        {"fields-short.csv", 2, {{13, "0.1,"}}},
        {"end-empty.csv", 2, {{14, ""}}},
        {"other-distortion.csv", 2, {{15, "noise=5"}}},
    };
    for (const auto& e : edits)
    {
        std::string strCsv = strAll;
        for (const auto& field : e.vecFields)
            strCsv = WithField(strCsv, e.nLine, field.first, field.second);
        WriteFileText(dir.File(e.szFile), strCsv);
    }

    // strError needs to be only a part of the message, since the full one may hold the scratch
    // directory's path. Seed 11 is the one the rows were made with; 12 describes a sweep with
    // other motions, to which the same file does not belong.
    struct
    {
        const char* szCase;
        std::vector<std::string> vecFiles;
        uint64_t nSeed;
        std::string strError;
    } cases[] = {
        {"success far off", {"success-far.csv"}, 11,
         "success-far.csv, line 2: success 1 with an error of 5 px (success needs an error below 1 px)"},
        {"success without error", {"success-none.csv"}, 11,
         "success-none.csv, line 2: success 1 with an error of none"},
        {"success neither 0 nor 1", {"success-two.csv"}, 11, "success-two.csv, line 2: success 2 is neither 0 nor 1"},
        {"error NaN", {"error-nan.csv"}, 11, "error-nan.csv, line 2: error nan is not a distance"},
        {"error infinite", {"error-inf.csv"}, 11, "error-inf.csv, line 2: error inf is not a distance"},
        {"error negative", {"error-negative.csv"}, 11, "error-negative.csv, line 2: error -0.5 is not a distance"},
        {"error without estimate", {"error-alone.csv"}, 11, "error-alone.csv, line 2: an error without an estimate"},
        {"estimate NaN", {"estimate-nan.csv"}, 11, "estimate-nan.csv, line 2: est_offx is not a finite number"},
        {"estimate in part", {"estimate-part.csv"}, 11, "estimate-part.csv, line 2: est_offy is not a finite number"},
        {"true motion NaN", {"true-nan.csv"}, 11, "true-nan.csv, line 2: true_angle is not a finite number"},
        {"time negative", {"time-negative.csv"}, 11, "time-negative.csv, line 2: time_s -0.001 is not a time"},
        {"time NaN", {"time-nan.csv"}, 11, "time-nan.csv, line 2: time_s nan is not a time"},
        {"time infinite", {"time-inf.csv"}, 11, "time-inf.csv, line 6: time_s inf is not a time"},
        {"iterations negative", {"iterations-negative.csv"}, 11,
         "iterations-negative.csv, line 2: iterations -2 is not a count >= 0, which register reports"},
        {"iterations missing", {"iterations-missing.csv"}, 11,
         "iterations-missing.csv, line 2: iterations  is not a count"},
        {"iterations for ECC", {"iterations-ecc.csv"}, 11,
         "iterations-ecc.csv, line 6: iterations 3 for ecc, which counts none"},
        {"a field too many", {"fields-short.csv"}, 11, "fields-short.csv, line 2: 17 fields, a sweep row has 16"},
        {"end empty", {"end-empty.csv"}, 11, "end-empty.csv, line 2: end is empty"},
        {"rows out of order", {"swapped.csv"}, 11, "swapped.csv, line 3: not after the row before it"},
        {"another distortion", {"other-distortion.csv"}, 11, "other-distortion.csv, line 2: not a row of this sweep"},
        {"no end column", {"old.csv"}, 11, "old.csv is a sweep CSV of an older program, without the end column"},
        {"a registration missing", {"part.csv"}, 11,
         "the shard CSVs hold 5 registrations, the sweep has " + std::to_string(vecOneThread.size())},
        {"a shard given twice", {"all.csv", "part.csv"}, 11, "a registration is in the shard CSVs twice"},
        {"another seed", {"all.csv"}, 12, "line 2: not a row of this sweep"},
        {"another picture", {"other-picture.csv"}, 11, "line 2: not a row of this sweep"},
        {"not a sweep CSV", {"text.csv"}, 11, "is not a sweep CSV"},
        {"no such file", {"missing.csv"}, 11, "cannot read the shard CSV"},
    };
    for (const auto& c : cases)
    {
        CSweepSettings merge = settings;
        merge.nSeed = c.nSeed;
        for (const std::string& strFile : c.vecFiles)
            merge.vecMergeFiles.push_back(dir.File(strFile));
        std::vector<CMergedRow> vecMerged;
        std::string strError;
        // Refusal must come as a false result with a message. The plan is built from the merge
        // settings, so seed and file list are the case's own.
        EXPECT_FALSE(ReadSweepShards(CSweepPlan(merge, pictures), vecMerged, strError)) << c.szCase;
        EXPECT_NE(strError.find(c.strError), std::string::npos) << c.szCase << ": " << strError;
    }

    // A method that gave no estimate, and so no error, failed: that row is sound.
    std::string strNoEstimate = strAll;
    // Emptying a field leaves its commas in place, so the numbers of the later fields stay valid
    // through the loop.
    for (size_t nField : {7, 8, 9, 10})
        strNoEstimate = WithField(strNoEstimate, 2, nField, "");
    // Success must become 0 too, or the row would be refused as a success without an error.
    WriteFileText(dir.File("no-estimate.csv"), WithField(strNoEstimate, 2, 11, "0"));
    CSweepSettings merge = settings;
    merge.vecMergeFiles = {dir.File("no-estimate.csv")};
    std::vector<CMergedRow> vecMerged;
    std::string strError;
    ASSERT_TRUE(ReadSweepShards(CSweepPlan(merge, pictures), vecMerged, strError)) << strError;
    // Empty fields read back as NaN and not as 0, which would look like a perfect registration.
    EXPECT_TRUE(std::isnan(vecMerged[0].row.fError));
    EXPECT_TRUE(std::isnan(vecMerged[0].row.motionEstimate.fOffsX));
    EXPECT_FALSE(vecMerged[0].row.bSuccess);
}

// Three PNG images of the stated size with lines and text, the same as SVG, the tables
// and script beside them, and nothing else left in the directory.
void ExpectPlotsIn(const std::string& strPlotDir)
{
    // A set, because the order in which a directory lists its entries is unspecified. Comparing
    // whole sets finds files left over as well as files missing.
    std::set<std::string> setNames;
    for (const auto& entry : std::filesystem::directory_iterator(strPlotDir))
        setNames.insert(entry.path().filename().string());
    const std::set<std::string> setExpected = {
        "sweep-success.png", "sweep-error.png",        "sweep-time.png",      "sweep-plots.gp",
        "sweep-success.dat", "sweep-error-median.dat", "sweep-error-p90.dat", "sweep-time.dat",
        "sweep-success.svg", "sweep-error.svg",        "sweep-time.svg"};
    EXPECT_EQ(setNames, setExpected);
    for (const char* szFile : kSweepPlotVectorFiles)
    {
        const std::string strSvg = ReadFileText(strPlotDir + "/" + szFile);
        // Both the opening and the closing tag are looked for, so a drawing cut off halfway does
        // not pass.
        EXPECT_NE(strSvg.find("<svg"), std::string::npos) << szFile;
        EXPECT_NE(strSvg.find("</svg>"), std::string::npos) << szFile;
    }
    for (const char* szFile : kSweepPlotFiles)
    {
        const std::string strFile = strPlotDir + "/" + szFile;
        // The eight bytes every PNG file starts with. The hex escape ends at the P, which is not a
        // hex digit.
        EXPECT_EQ(ReadFileText(strFile).substr(0, 8), "\x89PNG\r\n\x1a\n") << szFile;
        const cv::Mat matPlot = cv::imread(strFile, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(matPlot.empty()) << szFile;
        // This is the size of a single panel, so the function suits only sweeps with one picture
        // and one distortion.
        EXPECT_EQ(matPlot.cols, kSweepPlotWidth) << szFile;
        EXPECT_EQ(matPlot.rows, kSweepPlotHeight) << szFile;
        // Lines and text, not a blank page.
        cv::Scalar mean, stddev;
        // A page of one colour has a standard deviation of 0; a value above 10 in the first
        // channel needs real contrast.
        cv::meanStdDev(matPlot, mean, stddev);
        EXPECT_GT(stddev[0], 10) << szFile;
    }
}

TEST_F(SweepRunTest, PlotsArePngImagesOfTheStatedSize)
{
    CScratchDirectory dir(false);
    CSweepSummary summary(SmallSweep(1));
    for (const CSweepRow& row : vecOneThread)
        summary.Add(row);
    // Neither "plots" nor "new" exists yet, so the writer has to make both levels.
    const std::string strPlotDir = dir.File("plots/new");
    std::string strError;
    ASSERT_TRUE(WriteSweepPlots(summary, strPlotDir, strError)) << strError;
    ExpectPlotsIn(strPlotDir);
}

// Makes a row by hand, so that plots can be tested with chosen values and without registering.
// nShift and nMethod are positions in the settings' lists, not a shift in pixels; picture, trial
// and distortion are 0.
CSweepRow PlotRow(int nShift, int nMethod, bool bSuccess, float fError, double dSeconds)
{
    CSweepRow row;
    row.point = {0, nShift, 0, nMethod, 0};
    row.bSuccess = bSuccess;
    row.fError = fError;
    row.dSeconds = dSeconds;
    return row;
}

// Several pictures and distortions: a panel each, and the pooled one, in every plot,
// up to three a row; the tables hold a block per panel.
TEST(SweepPlotsTest, GroupsArePanelsOfTheirOwn)
{
    CScratchDirectory dir(false);
    CSweepSettings settings;
    settings.vecPictures = {"a.png", "b.png"};
    settings.vecDistortions = {"none", "noise=5"};
    settings.vecShifts = {2, 4};
    settings.vecMethods = {"register", "ecc"};
    CSweepSummary summary(settings);
    // One row for each mix of picture, distortion, shift and method, 16 in all. The error differs
    // between the groups, from 0.1 to 0.3, and the time only between the methods.
    for (int p = 0; p < 2; p++)
        for (int d = 0; d < 2; d++)
            for (int s = 0; s < 2; s++)
                for (int m = 0; m < 2; m++)
                {
                    CSweepRow row = PlotRow(s, m, true, 0.1f * (float)(1 + p + d), 0.001 * (1 + m));
                    row.point.nPicture = p;
                    row.point.nDistortion = d;
                    summary.Add(row);
                }
    std::string strError;
    ASSERT_TRUE(WriteSweepPlots(summary, dir.File("plots"), strError)) << strError;
    // Two distortions, two pictures and the pooled panel: five, in two rows of three.
    for (const char* szFile : kSweepPlotFiles)
    {
        const cv::Mat matPlot = cv::imread(dir.File("plots/") + szFile, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(matPlot.empty()) << szFile;
        // Five panels at three a row fill the first row and two places of the second; the image
        // keeps the full width and height of the grid.
        EXPECT_EQ(matPlot.cols, 3 * kSweepPlotWidth) << szFile;
        EXPECT_EQ(matPlot.rows, 2 * kSweepPlotHeight) << szFile;
    }
    const std::string strTable = ReadFileText(dir.File("plots/sweep-time.dat"));
    size_t nBlocks = 0;
    // Counts the header line that opens each block of the table. The search goes on one character
    // further, as it would otherwise find the same place again.
    for (size_t n = strTable.find("shift register ecc\n"); n != std::string::npos;
         n = strTable.find("shift register ecc\n", n + 1))
        nBlocks++;
    EXPECT_EQ(nBlocks, 5u) << strTable;
    const std::string strScript = ReadFileText(dir.File("plots/sweep-plots.gp"));
    // The panel of one distortion pools two pictures, and that of one picture two distortions, so
    // each point rests on 2 rows; the pooled panel has 2 times 2.
    for (const char* szSubject : {"'distortion noise=5, n = 2 registrations per point'",
                                  "'b.png, n = 2 registrations per point'",
                                  "'pooled over 2 pictures, pooled over 2 distortions, n = 4 registrations per point'"})
        EXPECT_NE(strScript.find(szSubject), std::string::npos) << szSubject;
}

// Sweeps whose values a log scale or gnuplot's autoscale cannot take as they are.
TEST(SweepPlotsTest, DegenerateSweepsArePlotted)
{
    // A log scale has no place for 0, a single shift or equal errors leave an axis without extent,
    // and NaN or absent rows leave nothing to draw at a point. Each case must still give the full
    // set of files.
    struct
    {
        const char* szCase;
        std::vector<float> vecShifts;
        std::vector<std::string> vecMethods;
        std::vector<CSweepRow> vecRows;
    } cases[] = {
        {"a shift of 0, every error and time 0", {0}, {"register", "ecc"},
         {PlotRow(0, 0, true, 0, 0), PlotRow(0, 1, true, 0, 0)}},
        {"one shift, one method", {5}, {"orb"}, {PlotRow(0, 0, true, 0.25f, 0.002)}},
        {"all errors alike", {2, 4}, {"register"},
         {PlotRow(0, 0, true, 0.5f, 0.001), PlotRow(1, 0, true, 0.5f, 0.001)}},
        {"a method that never succeeds", {2, 4}, {"register", "ecc"},
         {PlotRow(0, 0, false, 40, 0.01), PlotRow(1, 0, false, 80, 0.01), PlotRow(0, 1, true, 0.1f, 0.02),
          PlotRow(1, 1, true, 0.2f, 0.02)}},
        {"no estimate, no error", {2, 4}, {"register"},
         {PlotRow(0, 0, false, NAN, 0.001), PlotRow(1, 0, false, NAN, 0.003)}},
        {"a shard without rows", {2, 4, 8}, {"register", "ecc"}, {}},
        {"a method without rows at a shift", {2, 4}, {"register", "ecc"},
         {PlotRow(0, 0, true, 0.1f, 0.001), PlotRow(1, 1, true, 0.2f, 0.02)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szCase);
        CScratchDirectory dir(false);
        CSweepSettings settings;
        settings.vecShifts = c.vecShifts;
        settings.vecMethods = c.vecMethods;
        CSweepSummary summary(settings);
        // With no rows the loop does nothing, and the summary knows just the shifts and methods
        // from its settings.
        for (const CSweepRow& row : c.vecRows)
            summary.Add(row);
        std::string strError;
        ASSERT_TRUE(WriteSweepPlots(summary, dir.File("plots"), strError)) << strError;
        // The same demands as for an ordinary sweep: even without data the images must show axes
        // and text.
        ExpectPlotsIn(dir.File("plots"));
    }
}

// A plot file that is a symbolic link is replaced by the new file; what it pointed
// to is left alone.
TEST(SweepPlotsTest, LinksInThePlotDirectoryAreReplacedNotWrittenThrough)
{
    CScratchDirectory dir(false);
    // Made beforehand, so that the links are in place when the writer arrives and it finds an
    // existing directory.
    std::filesystem::create_directory(dir.File("plots"));
    // One of each kind: an image, the script and a table.
    for (const char* szName : {"sweep-success.png", "sweep-plots.gp", "sweep-time.dat"})
    {
        WriteFileText(dir.File(std::string("kept-") + szName), "keep me");
        std::filesystem::create_symlink(dir.File(std::string("kept-") + szName), dir.File("plots/") + szName);
    }
    CSweepSettings settings;
    settings.vecShifts = {2, 4};
    settings.vecMethods = {"register"};
    CSweepSummary summary(settings);
    summary.Add(PlotRow(0, 0, true, 0.1f, 0.001));
    summary.Add(PlotRow(1, 0, true, 0.2f, 0.002));
    std::string strError;
    ASSERT_TRUE(WriteSweepPlots(summary, dir.File("plots"), strError)) << strError;
    ExpectPlotsIn(dir.File("plots"));
    // Two checks per name: the file outside still has its text, and the entry in the plot
    // directory is no longer a link. Opening the old name for writing would have followed the link
    // and failed both.
    for (const char* szName : {"sweep-success.png", "sweep-plots.gp", "sweep-time.dat"})
    {
        EXPECT_EQ(ReadFileText(dir.File(std::string("kept-") + szName)), "keep me") << szName;
        EXPECT_FALSE(std::filesystem::is_symlink(dir.File("plots/") + szName)) << szName;
    }
}

// A gnuplot that fails, or claims success with an empty image, leaves the plot
// directory as it was: no empty or partial PNG, the old plots kept.
TEST(SweepPlotsTest, FailedDrawingLeavesThePlotDirectoryAsItWas)
{
    // Each szGnuplot is a shell script that is found under gnuplot's name. The first empties an
    // image, complains on standard error and exits with 1; the second reports success but leaves
    // three empty images. Both write to their working directory, so an old plot would be lost if
    // they ran in the plot directory itself. The expected message is strError, the directory and
    // strWhy in a row.
    struct
    {
        const char* szCase;
        const char* szGnuplot;
        std::string strError;
        std::string strWhy;
    } cases[] = {
        {"gnuplot fails", "#!/bin/sh\n: > sweep-success.png\necho 'line 9: no plot' >&2\nexit 1\n",
         "gnuplot failed on the plots in ", ": line 9: no plot"},
        {"gnuplot leaves an empty image",
         "#!/bin/sh\n: > sweep-success.png\n: > sweep-error.png\n: > sweep-time.png\n", "cannot put the plots in ",
         ""},
    };
    // Kept to restore the search path after each case.
    const std::string strPath = std::getenv("PATH");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szCase);
        CScratchDirectory dir(false);
        std::filesystem::create_directories(dir.File("bin"));
        WriteFileText(dir.File("bin/gnuplot"), c.szGnuplot);
        // A newly written file is not executable, and the search along PATH would pass it over.
        std::filesystem::permissions(dir.File("bin/gnuplot"), std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir.File("plots"));
        WriteFileText(dir.File("plots/sweep-success.png"), "old plot");
        CSweepSettings settings;
        // No row is added, as the drawing fails whatever the plots hold.
        settings.vecShifts = {2};
        CSweepSummary summary(settings);
        // The script's directory goes in front, so it is found before an installed gnuplot, while
        // the other programs stay in reach.
        setenv("PATH", (dir.File("bin") + ":" + strPath).c_str(), 1);
        std::string strError;
        const bool bWritten = WriteSweepPlots(summary, dir.File("plots"), strError);
        // Restored before any check, so that later tests in this process find the real gnuplot
        // again.
        setenv("PATH", strPath.c_str(), 1);
        EXPECT_FALSE(bWritten);
        EXPECT_EQ(strError, c.strError + dir.File("plots") + c.strWhy);
        // The script's complaint ends in a line break, which must not be carried into the message.
        EXPECT_EQ(std::count(strError.begin(), strError.end(), '\n'), 0) << strError;
        std::vector<std::string> vecNames;
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("plots")))
            vecNames.push_back(entry.path().filename().string());
        // The old plot must be the only entry: no working files, no script and no table may have
        // been left behind.
        EXPECT_EQ(vecNames, std::vector<std::string>{"sweep-success.png"});
        EXPECT_EQ(ReadFileText(dir.File("plots/sweep-success.png")), "old plot");
    }
}

TEST_F(SweepRunTest, PlotsReportADirectoryThatCannotBeMade)
{
    CScratchDirectory dir(false);
    // A regular file cannot have entries below it, so making the directory fails whatever rights
    // the user has.
    WriteFileText(dir.File("file"), "");
    CSweepSummary summary(SmallSweep(1));
    std::string strError;
    EXPECT_FALSE(WriteSweepPlots(summary, dir.File("file/plots"), strError));
    EXPECT_EQ(strError, "cannot make the plot directory " + dir.File("file/plots"));
}

TEST(SweepPicturesTest, PictureTooSmallForTheSceneIsSkippedAndUnreadableOneRefused)
{
    CScratchDirectory dir(false);
    const std::string strSmall = dir.File("small.png");
    // cv::Mat takes rows first: the picture is 249 wide and 150 high.
    ASSERT_TRUE(cv::imwrite(strSmall, cv::Mat(150, 249, CV_8UC3, cv::Scalar(10, 20, 30))));
    CSweepPictures pictures;
    std::string strError;
    // A picture that is too small does not make loading fail; it is read and only marked as not
    // holding a scene.
    ASSERT_TRUE(pictures.Load({strSmall, PicturePath()}, strError)) << strError;
    EXPECT_FALSE(pictures.HoldsScene(0));
    EXPECT_TRUE(pictures.HoldsScene(1));

    CSweepSettings settings = SmallSweep(2);
    settings.vecPictures = {strSmall, PicturePath()};
    settings.vecShifts = {2};
    settings.nTrials = 1;
    settings.vecMethods = {"register"};
    const std::vector<CSweepRow> vecRows = RunSweep(CSweepPlan(settings, pictures));
    // Both pictures are in the settings, yet there is one row and not two, because the plan leaves
    // out the small one.
    ASSERT_EQ(vecRows.size(), 1u);
    // The row keeps the picture's position in the settings' list. Counting only the usable
    // pictures would make it 0 and attach the row to the wrong name.
    EXPECT_EQ(vecRows[0].point.nPicture, 1);

    // One unreadable file refuses the whole list, even though the first picture can be read, and
    // the message names it.
    EXPECT_FALSE(pictures.Load({PicturePath(), dir.File("missing.jpg")}, strError));
    EXPECT_EQ(strError, "cannot read the picture " + dir.File("missing.jpg"));
}

TEST(SweepCsvTest, PictureNamesWithSeparatorsAreQuotedAndReadBack)
{
    CScratchDirectory dir(false);
    // The name has both characters that CSV treats specially, the comma and the double quote.
    const std::string strOdd = dir.File("a,\"b\".jpg");
    std::filesystem::copy_file(PicturePath(), strOdd);
    CSweepSettings settings = SmallSweep(1);
    settings.vecPictures = {strOdd};
    settings.vecShifts = {2.5f};
    settings.nTrials = 1;
    settings.vecMethods = {"register2"};
    CSweepPictures pictures;
    std::string strError;
    ASSERT_TRUE(pictures.Load(settings.vecPictures, strError)) << strError;
    const std::vector<CSweepRow> vecRows = RunSweep(CSweepPlan(settings, pictures));
    ASSERT_EQ(vecRows.size(), 1u);
    const std::string strLine = FormatSweepRow(settings, vecRows[0]);
    // The field is put in quotes and each quote inside is doubled, so "b" becomes ""b"". Searching
    // backwards from position 0 matches only at the start of the line.
    EXPECT_EQ(strLine.rfind("\"" + dir.File("a,\"\"b\"\".jpg") + "\",2.5,0,register2,", 0), 0u) << strLine;

    WriteCsvFile(dir.File("odd.csv"), [&](FILE* pCsv) { WriteSweepCsv(pCsv, settings, vecRows); });
    settings.vecMergeFiles = {dir.File("odd.csv")};
    std::vector<CMergedRow> vecMerged;
    ASSERT_TRUE(ReadSweepShards(CSweepPlan(settings, pictures), vecMerged, strError)) << strError;
    ASSERT_EQ(vecMerged.size(), 1u);
    // The merged row keeps its line exactly as it was read, processor time included.
    EXPECT_EQ(vecMerged[0].strLine, strLine);
    EXPECT_EQ(vecMerged[0].row.motionEstimate.fOffsY, vecRows[0].motionEstimate.fOffsY);
    EXPECT_EQ(vecMerged[0].row.nIterations, vecRows[0].nIterations);

    // The name reaches the plots' titles as text, never as gnuplot commands.
    const std::string strEvil = dir.File("x'; system \"touch gnuplot-ran\"; '\n.jpg");
    std::filesystem::copy_file(PicturePath(), strEvil);
    settings.vecPictures = {strEvil};
    settings.vecMergeFiles.clear();
    CSweepSummary summary(settings);
    // The row is reused from the sweep above: it holds picture position 0, which now stands for
    // the new name.
    summary.Add(vecRows[0]);
    ASSERT_TRUE(WriteSweepPlots(summary, dir.File("plots"), strError)) << strError;
    EXPECT_FALSE(std::filesystem::exists(dir.File("plots/gnuplot-ran")));
    // Each single quote is doubled, which gnuplot reads as one quote inside the string, and the
    // line break has become a question mark.
    EXPECT_NE(ReadFileText(dir.File("plots/sweep-plots.gp")).find("x''; system \"touch gnuplot-ran\"; ''?.jpg"),
              std::string::npos);
}
}
