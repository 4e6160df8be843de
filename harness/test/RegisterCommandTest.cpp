// regbench register, end to end: pairs with a known motion of every model made from the
// default picture, run through the built program in a scratch directory; what it prints
// (JSON, parsed with nlohmann) and writes (CSV, warped and overlay pictures) against the
// true motion and against the library's own result for the same files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "RegisterFixtures.h"
#include "TestSupport.h"
#include "regcore/regcore.hpp"

namespace
{
const int kTimeoutSeconds = 120;
const cv::Size kFixedSize(200, 150);
const cv::Point kFixedOrigin(60, 45);
const cv::Point2d kCenter(100, 75);
// How far the estimate's corners may lie from the true motion's: a tenth of a pixel for
// the 2 and 3 parameter motions; the matrix models of the current core settle less
// tightly on a picture this small (similarity 0.25, affine 0.83 pixels seen).
const double kTight = 0.15;
const double kLoose = 1.5;

// How the pictures are written: both 8-bit gray, the moving one 16-bit gray, both colour.
enum class CPixels
{
    Gray8,
    Gray16,
    Colour
};

struct CPairCase
{
    const char* szName;
    const char* szMotion;
    // --levels; from the automatic count the homography ends in a wrong optimum here
    // (which the quality test refuses).
    const char* szLevels;
    cv::Matx33d warp;
    double dMaxCornerError;
    // The moving picture's size and origin in the picture, when it is not the fixed one's.
    cv::Size szMoving;
    cv::Point movingOrigin;
    CPixels pixels;
    // A flag of the registration ("--photometric", "--feature-start") or "".
    const char* szFlag;
    // The moving picture's brightness: gain * pixel + bias.
    double dGain;
    double dBias;
};

cv::Matx33d Affine()
{
    return cv::Matx33d(1.02, 0.015, 2.5, -0.012, 0.985, -1.75, 0, 0, 1);
}

cv::Matx33d Homography()
{
    return cv::Matx33d(1.01, 0.01, 1.5, -0.008, 0.995, -1.0, 1e-5, -1e-5, 1);
}

const CPairCase kPairCases[] = {
    {"Translation", "translation", "0", MotionAbout(kCenter, 0, 1, {3.25, -2.5}), kTight, kFixedSize, kFixedOrigin,
     CPixels::Gray8, "", 1, 0},
    {"Rigid", "rigid", "0", MotionAbout(kCenter, 2.0, 1, {2.5, -1.5}), kTight, kFixedSize, kFixedOrigin,
     CPixels::Gray8, "", 1, 0},
    {"Similarity", "similarity", "0", MotionAbout(kCenter, -1.5, 1.03, {-1.0, 2.0}), kLoose, kFixedSize,
     kFixedOrigin, CPixels::Gray8, "", 1, 0},
    {"Affine", "affine", "0", Affine(), kLoose, kFixedSize, kFixedOrigin, CPixels::Gray8, "", 1, 0},
    {"Homography", "homography", "3", Homography(), kLoose, kFixedSize, kFixedOrigin, CPixels::Gray8, "", 1, 0},
    {"MovingOfAnotherSize", "rigid", "0", MotionAbout(kCenter, 1.0, 1, {1.5, 2.0}), kTight, cv::Size(240, 180),
     cv::Point(40, 30), CPixels::Gray8, "", 1, 0},
    {"Moving16Bit", "rigid", "0", MotionAbout(kCenter, -1.0, 1, {-2.0, 1.25}), kTight, kFixedSize, kFixedOrigin,
     CPixels::Gray16, "", 1, 0},
    {"Colour", "rigid", "0", MotionAbout(kCenter, 1.5, 1, {-1.5, -2.0}), kTight, kFixedSize, kFixedOrigin,
     CPixels::Colour, "", 1, 0},
    {"Photometric", "rigid", "0", MotionAbout(kCenter, 1.0, 1, {2.0, 1.0}), kTight, kFixedSize, kFixedOrigin,
     CPixels::Gray8, "--photometric", 0.8, 20},
    // The rigid model's small-angle steps shrink the warp a little (see the README), which
    // shows at 5 degrees: 4.9 degrees, 0.44 pixels at the corners.
    {"FeatureStart", "rigid", "0", MotionAbout(kCenter, 5.0, 1, {9.0, -7.0}), kLoose, kFixedSize, kFixedOrigin,
     CPixels::Gray8, "--feature-start", 1, 0},
};

// FIXED as fixed.png and MOVING as moving.png in the directory; the moving picture as written.
cv::Mat WritePair(const CScratchDirectory& directory, const CPairCase& pairCase)
{
    const cv::Mat matPicture =
        pairCase.pixels == CPixels::Colour ? cv::imread(PicturePath(), cv::IMREAD_COLOR) : GrayPicture();
    cv::imwrite(directory.File("fixed.png"), matPicture(cv::Rect(kFixedOrigin, kFixedSize)));
    cv::Mat matMoving = MovedCrop(matPicture, pairCase.warp, kFixedOrigin, pairCase.movingOrigin, pairCase.szMoving);
    matMoving.convertTo(matMoving, CV_8U, pairCase.dGain, pairCase.dBias);
    if (pairCase.pixels == CPixels::Gray16)
        matMoving.convertTo(matMoving, CV_16U, 257.0);
    cv::imwrite(directory.File("moving.png"), matMoving);
    return matMoving;
}

nlohmann::json ParseLine(const std::string& strLine)
{
    return nlohmann::json::parse(strLine, nullptr, false);
}

regcore::RegistrationResult LibraryResult(const CScratchDirectory& directory, const CPairCase& pairCase)
{
    regcore::RegistrationOptions options;
    options.motion = regcore::parseMotion(pairCase.szMotion);
    options.pyramidLevels = std::atoi(pairCase.szLevels);
    options.photometric = pairCase.szFlag == std::string("--photometric");
    options.featureStart = pairCase.szFlag == std::string("--feature-start");
    return regcore::registerImages(cv::imread(directory.File("fixed.png"), cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR),
                                   cv::imread(directory.File("moving.png"), cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR),
                                   options);
}

class CRegisterPairTest : public ::testing::TestWithParam<CPairCase>
{
};

// The printed warp is the true motion, within a tenth of a pixel at the corners, and
// every field is the library's result for the same two files.
TEST_P(CRegisterPairTest, JsonGivesTheTrueMotionAndTheLibrarysResult)
{
    const CPairCase& pairCase = GetParam();
    CScratchDirectory directory(false);
    WritePair(directory, pairCase);
    std::vector<std::string> vecArguments = {"register", "--json", "--motion", pairCase.szMotion, "--levels",
                                             pairCase.szLevels, "fixed.png", "moving.png"};
    if (pairCase.szFlag[0] != '\0')
        vecArguments.push_back(pairCase.szFlag);
    const CProgramRun run = RunCommand(directory.Path(), vecArguments, kTimeoutSeconds);
    ASSERT_TRUE(Finished(run));
    const std::vector<std::string> vecLines = SplitLines(run.strStdout);
    ASSERT_EQ(1u, vecLines.size()) << run.strStdout;
    const nlohmann::json record = ParseLine(vecLines[0]);
    ASSERT_TRUE(record.is_object()) << vecLines[0];
    EXPECT_EQ("fixed.png", record.value("fixed", ""));
    EXPECT_EQ("moving.png", record.value("moving", ""));
    EXPECT_EQ(pairCase.szMotion, record.value("motion", ""));
    ASSERT_TRUE(record.value("success", false)) << vecLines[0];
    const cv::Matx33d warp = WarpFromRows(record.at("warp").get<std::vector<std::vector<double>>>());
    EXPECT_LT(CornerDistance(warp, pairCase.warp, kFixedSize), pairCase.dMaxCornerError) << vecLines[0];
    // The parameters are read from the warp: the angle as cv::getRotationMatrix2D takes it.
    const nlohmann::json parameters = record.at("parameters");
    if (parameters.contains("tx"))
    {
        EXPECT_EQ(warp(0, 2), parameters.value("tx", 0.0)) << parameters.dump();
        EXPECT_EQ(warp(1, 2), parameters.value("ty", 0.0)) << parameters.dump();
    }
    if (parameters.contains("angle_deg"))
    {
        const double dTrueAngle = -std::atan2(pairCase.warp(1, 0), pairCase.warp(0, 0)) * 180 / CV_PI;
        const double dMaxAngleError = pairCase.dMaxCornerError == kTight ? 0.1 : 0.5;
        EXPECT_NEAR(dTrueAngle, parameters.value("angle_deg", 0.0), dMaxAngleError) << parameters.dump();
    }

    const regcore::RegistrationResult result = LibraryResult(directory, pairCase);
    EXPECT_EQ(regcore::endName(result.end), record.value("end", ""));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(result.warp(y, x), warp(y, x)) << "warp(" << y << ", " << x << ")";
    EXPECT_EQ(result.quality, record.value("quality", -2.0));
    EXPECT_EQ(result.overlap, record.value("overlap", -2.0));
    EXPECT_EQ(result.gain, record.value("gain", -2.0));
    EXPECT_EQ(result.bias, record.value("bias", -2.0));
    EXPECT_EQ(result.featureStartUsed, record.value("feature_start_used", !result.featureStartUsed));
    EXPECT_NEAR(pairCase.dGain, result.gain, 0.02);
    EXPECT_NEAR(pairCase.dBias, result.bias, 2.0);
    EXPECT_EQ(result.iterations, record.value("iterations", -1));
    EXPECT_EQ(result.steps, record.value("steps", -1));
    EXPECT_EQ(result.pyramidLevels, record.value("levels", -1));
    EXPECT_GE(record.value("time_s", -1.0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Motions, CRegisterPairTest, ::testing::ValuesIn(kPairCases), CaseName<CPairCase>);

// The records of a JSON run, one per line.
std::vector<nlohmann::json> JsonRecords(const std::string& strStdout)
{
    std::vector<nlohmann::json> vecRecords;
    for (const std::string& strLine : SplitLines(strStdout))
        vecRecords.push_back(ParseLine(strLine));
    return vecRecords;
}

std::vector<std::string> CsvFields(const std::string& strLine)
{
    std::vector<std::string> vecFields;
    std::string strField;
    for (char ch : strLine)
    {
        if (ch == ',')
        {
            vecFields.push_back(strField);
            strField.clear();
        }
        else
            strField += ch;
    }
    vecFields.push_back(strField);
    return vecFields;
}

// The CSV field under strColumn as JSON reads it: a name stays text.
nlohmann::json CsvValue(const std::string& strField)
{
    const nlohmann::json value = nlohmann::json::parse(strField, nullptr, false);
    return value.is_discarded() ? nlohmann::json(strField) : value;
}

class CRegisterOutputTest : public ::testing::Test
{
protected:
    void SetUp() override { matMoving = WritePair(directory, kPairCases[1]); }

    CScratchDirectory directory{false};
    cv::Mat matMoving;
};

// With several threads the records come in the order of the pictures, and the CSV rows
// hold what the JSON lines hold, to the last digit.
TEST_F(CRegisterOutputTest, CsvRowsAreTheJsonRecordsInInputOrder)
{
    const std::vector<std::string> vecMovings = {"moving.png", "fixed.png", "moving.png", "fixed.png", "moving.png"};
    std::vector<std::string> vecArguments = {"register", "--json", "--threads", "3", "--csv", "out.csv", "fixed.png"};
    vecArguments.insert(vecArguments.end(), vecMovings.begin(), vecMovings.end());
    const CProgramRun run = RunCommand(directory.Path(), vecArguments, kTimeoutSeconds);
    ASSERT_TRUE(Finished(run));
    const std::vector<nlohmann::json> vecRecords = JsonRecords(run.strStdout);
    const std::vector<std::string> vecCsv = ReadLines(directory.File("out.csv"));
    ASSERT_EQ(vecMovings.size(), vecRecords.size());
    ASSERT_EQ(vecMovings.size() + 1, vecCsv.size());
    const std::vector<std::string> vecHeader = CsvFields(vecCsv[0]);
    for (const char* szColumn : {"fixed", "moving", "motion", "success", "end", "angle_deg", "tx", "ty", "w00", "w12",
                                 "w22", "quality", "overlap", "iterations", "time_s"})
        EXPECT_NE(vecHeader.end(), std::find(vecHeader.begin(), vecHeader.end(), szColumn)) << szColumn;
    for (size_t i = 0; i < vecRecords.size(); i++)
    {
        SCOPED_TRACE(vecCsv[i + 1]);
        EXPECT_EQ(vecMovings[i], vecRecords[i].value("moving", ""));
        const std::vector<std::string> vecRow = CsvFields(vecCsv[i + 1]);
        ASSERT_EQ(vecHeader.size(), vecRow.size());
        for (size_t k = 0; k < vecHeader.size(); k++)
        {
            const std::string& strColumn = vecHeader[k];
            const bool bWarp = strColumn.size() == 3 && strColumn[0] == 'w';
            const nlohmann::json expected =
                bWarp ? vecRecords[i]["warp"][strColumn[1] - '0'][strColumn[2] - '0']
                      : (vecRecords[i].contains(strColumn) ? vecRecords[i][strColumn]
                                                           : vecRecords[i]["parameters"][strColumn]);
            EXPECT_EQ(expected, CsvValue(vecRow[k])) << strColumn;
        }
    }
    // The same picture gives the same result on any thread.
    EXPECT_EQ(vecRecords[0]["warp"], vecRecords[4]["warp"]);
    EXPECT_EQ(vecRecords[1]["warp"], vecRecords[3]["warp"]);
}

// The warped MOVING has FIXED's size and shows FIXED's content where it maps inside
// MOVING; the overlay holds FIXED in blue and red on both halves, MOVING as it lies in
// green on the left.
TEST_F(CRegisterOutputTest, WarpedMatchesFixedAndOverlayShowsBoth)
{
    const CProgramRun run = RunCommand(
        directory.Path(), {"register", "--warped", "w", "--overlay", "o", "fixed.png", "moving.png"}, kTimeoutSeconds);
    ASSERT_TRUE(Finished(run));
    const cv::Mat matFixed = cv::imread(directory.File("fixed.png"), cv::IMREAD_UNCHANGED);
    const cv::Mat matWarped = cv::imread(directory.File("w/moving.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(matFixed.size(), matWarped.size());
    ASSERT_EQ(matFixed.type(), matWarped.type());
    // Inside the overlap, away from its edge where black is interpolated in.
    cv::Mat matInside;
    cv::erode(matWarped > 0, matInside, cv::Mat(), cv::Point(-1, -1), 2);
    ASSERT_GT(cv::countNonZero(matInside), matFixed.total() * 9 / 10);
    cv::Mat matDifference;
    cv::absdiff(matFixed, matWarped, matDifference);
    EXPECT_LT(cv::mean(matDifference, matInside)[0], 2.0);
    cv::Mat matUnwarpedDifference;
    cv::absdiff(matFixed, matMoving, matUnwarpedDifference);
    EXPECT_GT(cv::mean(matUnwarpedDifference, matInside)[0], 4 * cv::mean(matDifference, matInside)[0]);

    const cv::Mat matOverlay = cv::imread(directory.File("o/moving.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(CV_8UC3, matOverlay.type());
    ASSERT_EQ(cv::Size(2 * matFixed.cols + 4, matFixed.rows), matOverlay.size());
    std::vector<cv::Mat> vecChannels;
    cv::split(matOverlay, vecChannels);
    const cv::Rect left(0, 0, matFixed.cols, matFixed.rows);
    const cv::Rect right(matFixed.cols + 4, 0, matFixed.cols, matFixed.rows);
    for (const cv::Rect& half : {left, right})
    {
        EXPECT_EQ(0, cv::norm(vecChannels[0](half), matFixed, cv::NORM_INF));
        EXPECT_EQ(0, cv::norm(vecChannels[2](half), matFixed, cv::NORM_INF));
    }
    EXPECT_EQ(0, cv::norm(vecChannels[1](left), matMoving, cv::NORM_INF));
    EXPECT_EQ(0, cv::norm(vecChannels[1](right), matWarped, cv::NORM_INF));
}

// The record of a run without its time, which differs from run to run.
nlohmann::json WithoutTime(const CProgramRun& run)
{
    const std::vector<nlohmann::json> vecRecords = JsonRecords(run.strStdout);
    if (vecRecords.size() != 1)
        return nlohmann::json();
    nlohmann::json record = vecRecords[0];
    record.erase("time_s");
    return record;
}

// --region weighs its rectangle as a --weights picture of 255 there and 0 elsewhere
// does, and the weights take part: without them the result differs.
TEST_F(CRegisterOutputTest, RegionIsTheWeightsOfItsRectangle)
{
    const cv::Rect region(20, 15, 150, 110);
    cv::Mat matMask = cv::Mat::zeros(kFixedSize, CV_8UC1);
    matMask(region).setTo(255);
    cv::imwrite(directory.File("mask.png"), matMask);
    const CProgramRun regionRun =
        RunCommand(directory.Path(), {"register", "--json", "--region", "20,15,150,110", "fixed.png", "moving.png"},
                   kTimeoutSeconds);
    const CProgramRun weightsRun = RunCommand(
        directory.Path(), {"register", "--json", "--weights", "mask.png", "fixed.png", "moving.png"}, kTimeoutSeconds);
    const CProgramRun plainRun =
        RunCommand(directory.Path(), {"register", "--json", "fixed.png", "moving.png"}, kTimeoutSeconds);
    ASSERT_TRUE(Finished(regionRun));
    ASSERT_TRUE(Finished(weightsRun));
    ASSERT_TRUE(Finished(plainRun));
    const nlohmann::json regionRecord = WithoutTime(regionRun);
    ASSERT_TRUE(regionRecord.is_object()) << regionRun.strStdout;
    EXPECT_EQ(regionRecord, WithoutTime(weightsRun));
    EXPECT_NE(regionRecord["warp"], WithoutTime(plainRun)["warp"]);
}

struct CStatusCase
{
    const char* szName;
    std::vector<std::string> vecArguments;
    int nExitCode;
    // Each record's success, and what the one line on standard error names (empty: no line).
    std::vector<bool> vecSuccess;
    const char* szError;
};

// Files beside the pair: a uniform picture, a smaller one, a file that is no picture.
void WriteBadFiles(const CScratchDirectory& directory)
{
    cv::imwrite(directory.File("uniform.png"), cv::Mat(150, 200, CV_8UC1, cv::Scalar(128)));
    cv::imwrite(directory.File("small.png"), cv::Mat(80, 100, CV_8UC1, cv::Scalar(255)));
    WriteFileText(directory.File("broken.png"), "not a picture\n");
    WriteShakyVideo(directory.File("video.avi"), 4, kFixedOrigin, kFixedSize);
}

const CStatusCase kStatusCases[] = {
    {"AllRegistered", {"fixed.png", "moving.png", "moving.png"}, 0, {true, true}, ""},
    {"OneFailsTheOthersAreReported", {"fixed.png", "moving.png", "broken.png", "moving.png"}, 1, {true, false, true}, ""},
    {"RegistrationFails", {"uniform.png", "moving.png"}, 1, {false}, ""},
    {"BelowTheMinimumQuality", {"--min-quality", "0.999", "fixed.png", "moving.png"}, 1, {false}, ""},
    {"QualityNotTested", {"--min-quality", "-1", "fixed.png", "moving.png"}, 0, {true}, ""},
    {"FixedIsNoPicture", {"broken.png", "moving.png"}, 1, {}, "broken.png cannot be read as a picture"},
    {"MovingIsMissing", {"fixed.png", "moving.png", "nowhere.png"}, 1, {}, "nowhere.png cannot be read"},
    {"WeightsAreNoPicture", {"--weights", "broken.png", "fixed.png", "moving.png"}, 1, {}, "--weights broken.png"},
    {"WeightsOfAnotherSize", {"--weights", "small.png", "fixed.png", "moving.png"}, 1, {}, "--weights small.png"},
    {"CsvCannotBeMade", {"--csv", "fixed.png/out.csv", "fixed.png", "moving.png"}, 1, {}, "fixed.png/out.csv"},
    {"VideoIsNoVideo", {"--video", "broken.png"}, 1, {}, "broken.png cannot be read as a video"},
    {"VideoIsMissing", {"--video", "nowhere.avi"}, 1, {}, "nowhere.avi cannot be read as a video"},
    {"VideoReferenceBeyondItsFrames", {"--video", "video.avi", "--reference", "4"}, 2, {}, "the video has 4 frames"},
    {"VideoWithPictures", {"--video", "video.avi", "fixed.png"}, 2, {}, "--video"},
    {"VideoWithThreads", {"--video", "video.avi", "--threads", "2"}, 2, {}, "--threads"},
    {"VideoWithWarped", {"--video", "video.avi", "--warped", "w"}, 2, {}, "--warped"},
    {"ReferenceWithoutVideo", {"--reference", "1", "fixed.png", "moving.png"}, 2, {}, "--reference"},
    {"StabilizedNotAvi", {"--video", "video.avi", "--stabilized", "out.mp4"}, 2, {}, "must end in .avi"},
    {"StabilizedIsTheVideo", {"--video", "video.avi", "--stabilized", "video.avi"}, 2, {},
     "--stabilized video.avi is the same file as --video video.avi"},
    {"VideoRegionOutsideTheFrames", {"--video", "video.avi", "--region", "150,100,60,60"}, 2, {}, "--region"},
};

class CRegisterStatusTest : public ::testing::TestWithParam<CStatusCase>
{
};

// 0 when every pair registered, 1 when one did not (the others still printed) or the run
// could not start, with one line on standard error; nothing written then.
TEST_P(CRegisterStatusTest, ExitsWithItsStatus)
{
    const CStatusCase& statusCase = GetParam();
    CScratchDirectory directory(false);
    WritePair(directory, kPairCases[1]);
    WriteBadFiles(directory);
    std::vector<std::string> vecArguments = {"register", "--json"};
    vecArguments.insert(vecArguments.end(), statusCase.vecArguments.begin(), statusCase.vecArguments.end());
    const CDirectorySnapshot before = TakeSnapshot(directory.Path());
    const CProgramRun run = RunCommand(directory.Path(), vecArguments, kTimeoutSeconds);
    ASSERT_TRUE(ExitedWith(run, statusCase.nExitCode));
    const std::vector<nlohmann::json> vecRecords = JsonRecords(run.strStdout);
    ASSERT_EQ(statusCase.vecSuccess.size(), vecRecords.size()) << run.strStdout;
    for (size_t i = 0; i < vecRecords.size(); i++)
        EXPECT_EQ(statusCase.vecSuccess[i], vecRecords[i].value("success", !statusCase.vecSuccess[i]))
            << vecRecords[i].dump();
    if (statusCase.szError[0] == '\0')
    {
        EXPECT_EQ("", run.strStderr);
        return;
    }
    const std::vector<std::string> vecLines = SplitLines(run.strStderr);
    ASSERT_EQ(1u, vecLines.size()) << run.strStderr;
    EXPECT_EQ(0u, vecLines[0].find("regbench register: ")) << vecLines[0];
    EXPECT_NE(std::string::npos, vecLines[0].find(statusCase.szError)) << vecLines[0];
    EXPECT_EQ(before, TakeSnapshot(directory.Path()));
}

INSTANTIATE_TEST_SUITE_P(Inputs, CRegisterStatusTest, ::testing::ValuesIn(kStatusCases), CaseName<CStatusCase>);

double MeanDifferenceInside(const cv::Mat& matA, const cv::Mat& matB, const cv::Mat& matMask)
{
    cv::Mat matDifference;
    cv::absdiff(matA, matB, matDifference);
    return cv::mean(matDifference, matMask)[0];
}

cv::Mat Gray(const cv::Mat& matFrame)
{
    cv::Mat matGray;
    cv::cvtColor(matFrame, matGray, cv::COLOR_BGR2GRAY);
    return matGray;
}

std::vector<cv::Mat> ReadFrames(const std::string& strPath)
{
    std::vector<cv::Mat> vecFrames;
    cv::VideoCapture capture(strPath, cv::CAP_FFMPEG);
    cv::Mat matFrame;
    while (capture.read(matFrame))
        vecFrames.push_back(Gray(matFrame));
    return vecFrames;
}

// Every frame of a shaky video registered against the reference frame: a record per
// frame with the frame's known motion relative to the reference, and stabilised frames
// that show the reference's content where they have any, far closer than the shaken ones.
TEST(RegisterVideoTest, FramesGiveTheirMotionsAndStabilizeOntoTheReference)
{
    const int kFrames = 12;
    const int kReference = 3;
    CScratchDirectory directory(false);
    const std::vector<cv::Matx33d> vecMotions =
        WriteShakyVideo(directory.File("shaky.avi"), kFrames, kFixedOrigin, kFixedSize);
    const CProgramRun run =
        RunCommand(directory.Path(),
                   {"register", "--json", "--video", "shaky.avi", "--reference", std::to_string(kReference),
                    "--stabilized", "steady.avi", "--csv", "frames.csv"},
                   kTimeoutSeconds);
    ASSERT_TRUE(Finished(run));
    EXPECT_EQ("regbench register: 0 of 12 frames failed\n", run.strStderr);
    const std::vector<nlohmann::json> vecRecords = JsonRecords(run.strStdout);
    ASSERT_EQ((size_t)kFrames, vecRecords.size());
    EXPECT_EQ((size_t)kFrames + 1, ReadLines(directory.File("frames.csv")).size());
    for (int k = 0; k < kFrames; k++)
    {
        SCOPED_TRACE(vecRecords[k].dump());
        EXPECT_EQ("shaky.avi", vecRecords[k].value("video", ""));
        EXPECT_EQ(kReference, vecRecords[k].value("reference", -1));
        EXPECT_EQ(k, vecRecords[k].value("frame", -1));
        EXPECT_TRUE(vecRecords[k].value("success", false));
        const cv::Matx33d truth = vecMotions[k] * vecMotions[kReference].inv();
        const cv::Matx33d warp = WarpFromRows(vecRecords[k].at("warp").get<std::vector<std::vector<double>>>());
        EXPECT_LT(CornerDistance(warp, truth, kFixedSize), 0.3);
    }

    const std::vector<cv::Mat> vecShaky = ReadFrames(directory.File("shaky.avi"));
    const std::vector<cv::Mat> vecSteady = ReadFrames(directory.File("steady.avi"));
    ASSERT_EQ((size_t)kFrames, vecShaky.size());
    ASSERT_EQ((size_t)kFrames, vecSteady.size());
    const cv::Mat& matReference = vecShaky[kReference];
    for (int k = 0; k < kFrames; k++)
    {
        SCOPED_TRACE("frame " + std::to_string(k));
        ASSERT_EQ(matReference.size(), vecSteady[k].size());
        cv::Mat matInside;
        cv::erode(vecSteady[k] > 8, matInside, cv::Mat(), cv::Point(-1, -1), 3);
        ASSERT_GT(cv::countNonZero(matInside), matReference.total() * 8 / 10);
        const double dSteady = MeanDifferenceInside(vecSteady[k], matReference, matInside);
        EXPECT_LT(dSteady, 4.0);
        if (k != kReference)
        {
            EXPECT_GT(MeanDifferenceInside(vecShaky[k], matReference, matInside), 2 * dSteady);
        }
    }
}

// A single pixel of weight registers nothing: every frame fails, is counted and goes
// into the stabilised video as it was.
TEST(RegisterVideoTest, FailedFramesAreCountedAndWrittenUnchanged)
{
    CScratchDirectory directory(false);
    WriteShakyVideo(directory.File("shaky.avi"), 3, kFixedOrigin, kFixedSize);
    const CProgramRun run = RunCommand(
        directory.Path(), {"register", "--video", "shaky.avi", "--region", "0,0,1,1", "--stabilized", "steady.avi"},
        kTimeoutSeconds);
    ASSERT_TRUE(ExitedWith(run, 1));
    EXPECT_EQ("regbench register: 3 of 3 frames failed (written unchanged)\n", run.strStderr);
    const std::vector<std::string> vecLines = SplitLines(run.strStdout);
    ASSERT_EQ(3u, vecLines.size()) << run.strStdout;
    for (int k = 0; k < 3; k++)
    {
        EXPECT_EQ(0u, vecLines[k].find("frame " + std::to_string(k) + ": ")) << vecLines[k];
        EXPECT_NE(std::string::npos, vecLines[k].find("FAILED")) << vecLines[k];
    }
    const std::vector<cv::Mat> vecInput = ReadFrames(directory.File("shaky.avi"));
    const std::vector<cv::Mat> vecSteady = ReadFrames(directory.File("steady.avi"));
    ASSERT_EQ(3u, vecSteady.size());
    for (size_t k = 0; k < vecSteady.size(); k++)
        EXPECT_LT(MeanDifferenceInside(vecSteady[k], vecInput[k], cv::Mat()), 2.0) << "frame " << k;
}
}
