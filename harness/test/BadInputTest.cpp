// Bad and unusual inputs, end to end: odd files under the picture's name, output files
// that cannot be written and odd console input. Whatever the input, the built program
// must say in one line what is wrong (or simply work), reach its closing prompt, exit
// with 0 and leave every file but its own outputs as it found them.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ForgedPictures.h"
#include "PrintedResults.h"
#include "ProgramTexts.h"
#include "TestSupport.h"

namespace
{
namespace fs = std::filesystem;

// The program's line on stderr when it makes its windows without a display.
const char* const kNoDisplayNotice =
    "No display found (DISPLAY and WAYLAND_DISPLAY are unset): windows are not shown.\n";

// A file of the user's in the working directory; no mode has any business with it.
const char* const kBystanderName = "notes.txt";
const char* const kBystanderText = "Koala.jpg: the picture of the test bench.\n";

// Normal runs take well under a second, a performance test up to 10 s; the bounds
// leave room for the sanitizer build.
const int kTimeoutSeconds = 60;
const int kPerformanceTimeoutSeconds = 300;

// ---- The working directory before and after a run ----

// A scratch working directory with a file of the user's in it. Each run first records
// the directory as the case left it, so that afterwards the files the mode wrote can be
// told from any other change.
class CCaseDirectory
{
public:
    explicit CCaseDirectory(bool bWithPicture = false) : scratch(bWithPicture)
    {
        WriteFileText(File(kBystanderName), kBystanderText);
    }

    const std::string& Path() const { return scratch.Path(); }
    std::string File(const std::string& strName) const { return scratch.File(strName); }

    // bNoInput gives the program no standard input at all.
    CProgramRun Run(const std::string& strInput, int nTimeoutSeconds = kTimeoutSeconds,
                    const std::string& strCommand = "", bool bNoInput = false)
    {
        before = TakeSnapshot(Path());
        return RunProgramVia(strCommand, Path(), strInput, nTimeoutSeconds, bNoInput);
    }

    // The files of setWritten exist as files now; every other entry is as before the run.
    ::testing::AssertionResult ChangedOnly(const std::set<std::string>& setWritten) const
    {
        const CDirectorySnapshot after = TakeSnapshot(Path());
        std::ostringstream problems;
        for (const auto& [strName, strEntry] : before)
        {
            if (setWritten.count(strName) != 0)
                continue;
            const auto it = after.find(strName);
            if (it == after.end())
                problems << strName << " is gone\n";
            else if (it->second != strEntry)
                problems << strName << " was changed\n";
        }
        for (const auto& [strName, strEntry] : after)
        {
            if (before.count(strName) == 0 && setWritten.count(strName) == 0)
                problems << strName << " was created\n";
        }
        for (const std::string& strName : setWritten)
        {
            const auto it = after.find(strName);
            if (it == after.end() || it->second.compare(0, 5, "file ") != 0)
                problems << strName << " was not written\n";
        }
        if (!problems.str().empty())
            return ::testing::AssertionFailure() << "in " << Path() << ":\n" << problems.str();
        return ::testing::AssertionSuccess();
    }

private:
    CScratchDirectory scratch;
    CDirectorySnapshot before;
};

// ---- What each mode prints and writes ----

// A demo cut short: the true motion, then the given error lines (with their newlines);
// the log holds only its first line.
::testing::AssertionResult DemoEndedEarly(const CProgramRun& run, const std::vector<std::string>& vecErrors,
                                          const std::string& strLogPath)
{
    std::vector<std::string> vecLines;
    ::testing::AssertionResult result = ScenarioLines(run.strStdout, kDemoHeading, vecLines);
    if (!result)
        return result;
    static const std::regex trueLine(kDemoTrueMotionPattern);
    std::vector<std::string> vecPrinted;
    for (size_t i = 1; i < vecLines.size(); i++)
        vecPrinted.push_back(vecLines[i] + "\n");
    if (vecLines.size() != vecErrors.size() + 1 || !std::regex_match(vecLines[0], trueLine) || vecPrinted != vecErrors)
        return ::testing::AssertionFailure() << "expected the true motion and " << vecErrors.size()
                                             << " error line(s):\n"
                                             << run.strStdout;
    if (ReadLines(strLogPath) != std::vector<std::string>{vecLines[0]})
        return ::testing::AssertionFailure() << "the log should hold only the true motion:\n"
                                             << ReadFileText(strLogPath);
    return ::testing::AssertionSuccess();
}

// A pass whose accuracies average above 1 px did not converge, and the test says so.
const double kMaxConvergedMeanAccuracy = 1.0;

// A performance test that ran both passes: five lines for each of the 100 experiments
// of each pass, every number finite, after a pass whose report cannot be opened the
// line that says so, and after a pass that did not converge the line that says that.
// Reports that open are parsed into vecReports.
::testing::AssertionResult PerformanceRanBothPasses(const CProgramRun& run, const CCaseDirectory& directory,
                                                    const std::array<bool, 2>& vecReportOpens,
                                                    std::array<CReport, 2>& vecReports)
{
    std::vector<std::string> vecLines;
    ::testing::AssertionResult result = ScenarioLines(run.strStdout, kPerformanceHeading, vecLines);
    if (!result)
        return result;
    size_t n = 0;
    for (int nPass = 0; nPass < 2; nPass++)
    {
        std::vector<CExperiment> vecExperiments;
        result = ParsePass(vecLines, n, vecExperiments);
        if (!result)
            return result << " (pass " << nPass + 1 << ")";
        n += (size_t)kExperimentCount * kLinesPerExperiment;
        double dAccuracySum = 0;
        for (const CExperiment& experiment : vecExperiments)
            dAccuracySum += experiment.dAccuracy;
        if (!vecReportOpens[nPass])
        {
            const std::string strError = std::string("Error: file ") + kReportNames[nPass] +
                                         " can't be opened for writing.";
            if (n >= vecLines.size() || vecLines[n] != strError)
                return ::testing::AssertionFailure() << "no line \"" << strError << "\" after pass " << nPass + 1;
            n++;
        }
        else
        {
            result = ParseReport(directory.File(kReportNames[nPass]), vecReports[nPass]);
            if (!result)
                return result;
        }
        // The console's five digits leave the mean uncertain only right at the threshold.
        const double dMeanAccuracy = dAccuracySum / kExperimentCount;
        const std::string strWarning = kNotConvergedPrefix + std::to_string(nPass + 1) + " is ";
        const bool bWarned = n < vecLines.size() && vecLines[n].compare(0, strWarning.size(), strWarning) == 0;
        n += bWarned ? 1 : 0;
        if (bWarned != (dMeanAccuracy > kMaxConvergedMeanAccuracy) &&
            std::fabs(dMeanAccuracy - kMaxConvergedMeanAccuracy) > 1e-3)
            return ::testing::AssertionFailure() << "pass " << nPass + 1 << " has a mean accuracy of " << dMeanAccuracy
                                                 << " px, and the line that its registrations did not converge is "
                                                 << (bWarned ? "there" : "missing");
    }
    if (n != vecLines.size())
        return ::testing::AssertionFailure() << vecLines.size() - n << " unexpected lines from: " << vecLines[n];
    return ::testing::AssertionSuccess();
}

// Every report of a completed pass counts all 100 experiments in each of its series.
void ExpectHundredSamplesPerSeries(const CReport& report)
{
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(kExperimentCount, report[s].dN) << kSeriesLabels[s];
}

// ---- Odd files under the picture's name ----

// What the scenarios can make of a picture.
enum PictureVerdict
{
    kUnreadable,  // not loaded: the load error, and the self-checks' two null-picture messages
    kTooSmall,    // loaded, but the scene rectangle (100, 50, 150, 150) does not fit
    kUsable,      // registers like the default picture
    kFeatureless, // loaded and fits, but its gradients fix no rigid motion: every registration fails
    kTooLarge,    // its header states more pixels than the program takes: refused before decoding
    kOversized,   // the file is far larger than its picture needs: refused before decoding
};

// Over all 1000 motions the demo can draw from the clock, the default picture and its
// re-encodings below (PNG and 16-bit PNG with alpha, which load as its very pixels, gray
// JPEG, the truncated JPEG) stayed below 0.16 px; a picture that loads as black or
// garbled is off by the whole motion, 1.4 px at the least.
const double kMaxPixelMatch = 0.5;

void WriteBytes(const std::string& strPath, const std::vector<uchar>& vecBytes)
{
    WriteFileText(strPath, std::string(vecBytes.begin(), vecBytes.end()));
}

// Encodes by content type, whatever the file's name says.
void WriteEncoded(const std::string& strPath, const std::string& strType, const cv::Mat& image)
{
    std::vector<uchar> vecBytes;
    ASSERT_TRUE(cv::imencode(strType, image, vecBytes));
    WriteBytes(strPath, vecBytes);
}

cv::Mat DefaultPicture()
{
    return cv::imread(PicturePath(), cv::IMREAD_COLOR);
}

void MakeNothing(const std::string&) {}

void MakeEmptyFile(const std::string& strPath)
{
    WriteFileText(strPath, "");
}

void MakeTextFile(const std::string& strPath)
{
    WriteFileText(strPath, "Koala, Phascolarctos cinereus: see the picture in the field guide.\n");
}

// With a file inside, so that a program that cleared the directory would show.
void MakeDirectory(const std::string& strPath)
{
    fs::create_directory(strPath);
    WriteFileText(strPath + "/inside.txt", "kept\n");
}

// The first half of the default picture's bytes. The decoder warns and fills the
// missing rows with grey, so the picture loads at its full size and still registers.
void MakeTruncatedJpeg(const std::string& strPath)
{
    const std::string strBytes = ReadFileText(PicturePath());
    WriteFileText(strPath, strBytes.substr(0, strBytes.size() / 2));
    const cv::Mat decoded = cv::imread(strPath, cv::IMREAD_COLOR);
    ASSERT_EQ(cv::Size(320, 240), decoded.size()) << "the decoder no longer accepts a truncated picture";
}

void MakePng(const std::string& strPath)
{
    WriteEncoded(strPath, ".png", DefaultPicture());
}

void MakeGrayJpeg(const std::string& strPath)
{
    cv::Mat gray;
    cv::cvtColor(DefaultPicture(), gray, cv::COLOR_BGR2GRAY);
    WriteEncoded(strPath, ".jpg", gray);
}

// Loading asks for 8 bits and three channels; anything else must be converted, not
// copied into a picture of the wrong type.
void MakeSixteenBitPngWithAlpha(const std::string& strPath)
{
    cv::Mat withAlpha, deep;
    cv::cvtColor(DefaultPicture(), withAlpha, cv::COLOR_BGR2BGRA);
    withAlpha.convertTo(deep, CV_16UC4, 257);
    WriteEncoded(strPath, ".png", deep);
}

template <int nWidth, int nHeight>
void MakeResized(const std::string& strPath)
{
    cv::Mat resized;
    cv::resize(DefaultPicture(), resized, cv::Size(nWidth, nHeight));
    WriteEncoded(strPath, ".jpg", resized);
}

void MakeUniformGray(const std::string& strPath)
{
    WriteEncoded(strPath, ".jpg", cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(128)));
    double dMin, dMax;
    cv::minMaxLoc(cv::imread(strPath, cv::IMREAD_GRAYSCALE), &dMin, &dMax);
    ASSERT_EQ(dMin, dMax) << "the picture should decode as one gray level";
}

// A FIFO that nobody writes to: opening it to read would wait forever.
void MakeFifo(const std::string& strPath)
{
    ASSERT_EQ(0, mkfifo(strPath.c_str(), 0644));
}

// Gray levels that change along x only: the gradients fix neither ty nor the rotation.
void MakeHorizontalRamp(const std::string& strPath)
{
    cv::Mat ramp(240, 320, CV_8UC3);
    for (int x = 0; x < ramp.cols; x++)
        ramp.col(x).setTo(cv::Scalar::all(x * 255 / (ramp.cols - 1)));
    WriteEncoded(strPath, ".png", ramp);
}

// A Radiance HDR file, which the decoder gives three channels even when gray is asked for.
void MakeRadianceHdr(const std::string& strPath)
{
    cv::Mat radiance;
    DefaultPicture().convertTo(radiance, CV_32FC3, 1.0 / 255);
    WriteEncoded(strPath, ".hdr", radiance);
    ASSERT_EQ(3, cv::imread(strPath, cv::IMREAD_GRAYSCALE).channels()) << "the decoder now keeps its promise";
}

// A PNG of a few kilobytes whose header states 23200 x 23200 pixels: an RGB chunk of
// rows, then the file ends. Decoded it would take 1.6 GB before the data runs out.
void MakeHugeHeaderPng(const std::string& strPath)
{
    std::vector<uchar> vecBytes;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(50, 1000, CV_8UC3, cv::Scalar::all(0)), vecBytes));
    // The header chunk starts after the 8-byte signature: length, "IHDR", width, height, ...
    const uint32_t nSize = 23200;
    for (int i = 0; i < 4; i++)
    {
        vecBytes[16 + i] = (uchar)(nSize >> (24 - 8 * i));
        vecBytes[20 + i] = (uchar)(nSize >> (24 - 8 * i));
    }
    const uLong nCrc = crc32(0, &vecBytes[12], 17);
    for (int i = 0; i < 4; i++)
        vecBytes[29 + i] = (uchar)(nCrc >> (24 - 8 * i));
    WriteBytes(strPath, vecBytes);
}

// The default JPEG with a frame header that states 60000 x 60000 pixels.
void MakeHugeHeaderJpeg(const std::string& strPath)
{
    std::string strBytes = ReadFileText(PicturePath());
    const size_t nFrame = strBytes.find("\xff\xc0");
    ASSERT_NE(std::string::npos, nFrame) << "the default picture has no baseline frame header";
    const uint16_t nSize = 60000;
    for (size_t nAt : {nFrame + 5, nFrame + 7})
    {
        strBytes[nAt] = (char)(nSize >> 8);
        strBytes[nAt + 1] = (char)(nSize & 0xff);
    }
    WriteFileText(strPath, strBytes);
}

const cv::Size kForgedSize(kForgedWidth, kForgedHeight);

void MakePngOneByteTooLong(const std::string& strPath)
{
    MakePngWithTrailingBytes(strPath, 1);
}

struct CPictureCase
{
    const char* szName;
    void (*pfnMake)(const std::string& strPath);
    PictureVerdict verdict;
    // The default picture's content in another form: the demo must recover its motion.
    // Resized pictures can end in a wrong minimum (250 x 200 and 640 x 480 both did).
    bool bDefaultContent;
    // The performance test takes seconds where the picture registers; it runs for the
    // pictures whose size or content changes what it does.
    bool bRunPerformanceTest;
    // The decoder complains: the program says so on stderr, once per run.
    bool bDamaged = false;
    // For kTooLarge: the size its header states.
    cv::Size claimedSize = cv::Size();
};

void PrintTo(const CPictureCase& pictureCase, std::ostream* pStream)
{
    *pStream << pictureCase.szName;
}

const CPictureCase kPictureCases[] = {
    {"Missing", MakeNothing, kUnreadable, false, true},
    {"EmptyFile", MakeEmptyFile, kUnreadable, false, true},
    {"TextFile", MakeTextFile, kUnreadable, false, true},
    {"Directory", MakeDirectory, kUnreadable, false, true},
    {"Fifo", MakeFifo, kUnreadable, false, true},
    {"TruncatedJpeg", MakeTruncatedJpeg, kUsable, true, true, true},
    {"PngContent", MakePng, kUsable, true, false},
    {"GrayJpeg", MakeGrayJpeg, kUsable, true, false},
    {"SixteenBitPngWithAlpha", MakeSixteenBitPngWithAlpha, kUsable, true, false},
    {"OnePixel", MakeResized<1, 1>, kTooSmall, false, true},
    {"Size200x150", MakeResized<200, 150>, kTooSmall, false, true},
    {"OneColumnShort249x200", MakeResized<249, 200>, kTooSmall, false, true},
    {"OneRowShort250x199", MakeResized<250, 199>, kTooSmall, false, true},
    {"ExactFit250x200", MakeResized<250, 200>, kUsable, false, false},
    {"Size640x480", MakeResized<640, 480>, kUsable, false, true},
    {"UniformGray", MakeUniformGray, kFeatureless, false, true},
    {"HorizontalRamp", MakeHorizontalRamp, kFeatureless, false, true},
    {"RadianceHdr", MakeRadianceHdr, kUsable, false, false},
    {"HugeHeaderPng", MakeHugeHeaderPng, kTooLarge, false, true, false, cv::Size(23200, 23200)},
    {"HugeHeaderJpeg", MakeHugeHeaderJpeg, kTooLarge, false, true, false, cv::Size(60000, 60000)},
    // The frame header lies beyond the first megabyte, or behind a marker without a length.
    {"HugeHeaderJpegBehindMetadata", MakeForgedJpegBehindMetadata, kTooLarge, false, true, false, kForgedSize},
    {"HugeHeaderJpegBehindRestartMarker", MakeForgedJpegBehindRestartMarker, kTooLarge, false, true, false,
     kForgedSize},
    {"HugeHeaderJpegBehindTemMarker", MakeForgedJpegBehindTemMarker, kTooLarge, false, true, false, kForgedSize},
    {"HugeHeaderPpm", MakeForgedPpm, kTooLarge, false, true, false, kForgedSize},
    {"HugeHeaderBmp", MakeForgedBmp, kTooLarge, false, true, false, kForgedSize},
    {"HugeHeaderTiff", MakeForgedTiff, kTooLarge, false, true, false, kForgedSize},
    {"HugeHeaderHdr", MakeForgedHdr, kTooLarge, false, true, false, kForgedSize},
    {"HugeHeaderWebp", MakeForgedWebp, kTooLarge, false, true, false, kForgedSize},
    {"HugeHeaderSunRaster", MakeForgedSunRaster, kTooLarge, false, true, false, kForgedSize},
    // The decoder warns about the text chunk at every decode; the picture is whole.
    {"PngWithBadTextChecksum", MakePngWithBadTextChecksum, kUsable, true, false, true},
    {"PngWithTrailingBytes", MakePngOneByteTooLong, kOversized, false, true},
    // A format whose header the program does not read is not decoded.
    {"Jpeg2000", MakeJpeg2000, kUnreadable, false, false},
};

// The line that refuses a picture before it is decoded.
std::string Refusal(const CPictureCase& pictureCase)
{
    return pictureCase.verdict == kOversized
               ? std::string(kOversizedError)
               : TooLargeError(pictureCase.claimedSize.width, pictureCase.claimedSize.height);
}

bool IsRefused(PictureVerdict verdict)
{
    return verdict == kTooLarge || verdict == kOversized;
}

class CBadPictureTest : public ::testing::TestWithParam<CPictureCase>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(GetParam().pfnMake(directory.File(kPictureName))); }

    CCaseDirectory directory;
};

// What a run may print on standard error: the line about the windows where the mode
// makes them, and the line about a damaged picture, once; nothing of the libraries'.
std::string ExpectedStderr(const CPictureCase& pictureCase, bool bMakesWindows)
{
    return std::string(bMakesWindows ? kNoDisplayNotice : "") + (pictureCase.bDamaged ? kDamagedPicture : "");
}

// The two self-checks that read the picture work on any picture they can load, of any
// size or content, and say so when they cannot load it.
TEST_P(CBadPictureTest, CorrectnessTests)
{
    const CPictureCase& pictureCase = GetParam();
    const CProgramRun run = directory.Run("3\n");
    ASSERT_TRUE(Finished(run));
    if (IsRefused(pictureCase.verdict))
    {
        const std::string strRefusal = Refusal(pictureCase);
        EXPECT_EQ(std::string(kMenu) + kCorrectnessHeading + strRefusal + kInterpolateNoPicture + strRefusal +
                      kWarpNoPicture + kCorrectnessEnd + kClosingPrompt,
                  run.strStdout);
    }
    else
    {
        EXPECT_EQ(CorrectnessOutput(pictureCase.verdict != kUnreadable), run.strStdout);
    }
    EXPECT_EQ(ExpectedStderr(pictureCase, false), run.strStderr);
    EXPECT_TRUE(directory.ChangedOnly({}));
}

TEST_P(CBadPictureTest, StepByStepDemo)
{
    const CPictureCase& pictureCase = GetParam();
    const CProgramRun run = directory.Run("1\n");
    ASSERT_TRUE(Finished(run));
    const std::string strLog = directory.File(kLogName);
    switch (pictureCase.verdict)
    {
    case kUnreadable:
        EXPECT_TRUE(DemoEndedEarly(run, {kLoadError, kSceneError}, strLog));
        break;
    case kTooSmall:
        EXPECT_TRUE(DemoEndedEarly(run, {kSceneError}, strLog));
        break;
    case kTooLarge:
    case kOversized:
        EXPECT_TRUE(DemoEndedEarly(run, {Refusal(pictureCase), kSceneError}, strLog));
        break;
    case kFeatureless:
        // The singular Hessian is found before the first step: no step is taken or logged.
        EXPECT_TRUE(DemoEndedEarly(run, {kRegistrationImpossible}, strLog));
        break;
    case kUsable:
    {
        CDemoTranscript demo;
        EXPECT_TRUE(DemoRanToTheEnd(run.strStdout, strLog, demo));
        if (pictureCase.bDefaultContent)
        {
            EXPECT_LT(demo.dPixelMatch, kMaxPixelMatch);
        }
        break;
    }
    }
    EXPECT_EQ(ExpectedStderr(pictureCase, true), run.strStderr);
    EXPECT_TRUE(directory.ChangedOnly({kLogName}));
}

INSTANTIATE_TEST_SUITE_P(Pictures, CBadPictureTest, ::testing::ValuesIn(kPictureCases), CaseName<CPictureCase>);

class CBadPicturePerformanceTest : public CBadPictureTest
{
};

std::vector<CPictureCase> PerformanceCases()
{
    std::vector<CPictureCase> vecCases;
    for (const CPictureCase& pictureCase : kPictureCases)
    {
        if (pictureCase.bRunPerformanceTest)
            vecCases.push_back(pictureCase);
    }
    return vecCases;
}

TEST_P(CBadPicturePerformanceTest, PerformanceTest)
{
    const CProgramRun run = directory.Run("2\n", kPerformanceTimeoutSeconds);
    ASSERT_TRUE(Finished(run));
    const PictureVerdict verdict = GetParam().verdict;
    // Whatever the picture, the decoder's complaints are said once, not once per experiment.
    EXPECT_EQ(ExpectedStderr(GetParam(), true), run.strStderr);
    if (verdict == kUnreadable || verdict == kTooSmall || IsRefused(verdict))
    {
        // The first experiment finds out; no report is written.
        const std::string strError = verdict == kUnreadable ? std::string(kLoadError)
                                     : verdict == kTooSmall ? std::string(kSceneError)
                                                            : Refusal(GetParam());
        EXPECT_EQ(std::string(kMenu) + kPerformanceHeading + strError + kClosingPrompt, run.strStdout);
        EXPECT_TRUE(directory.ChangedOnly({}));
        return;
    }

    std::array<CReport, 2> vecReports;
    ASSERT_TRUE(PerformanceRanBothPasses(run, directory, {true, true}, vecReports));
    for (int nPass = 0; nPass < 2; nPass++)
    {
        SCOPED_TRACE(kReportNames[nPass]);
        ExpectHundredSamplesPerSeries(vecReports[nPass]);
        const CSeriesSummary& iterations = vecReports[nPass][kIterationSeries];
        if (verdict == kFeatureless)
        {
            // A singular Hessian fails every registration before its first iteration;
            // the experiments are still recorded.
            EXPECT_EQ(0, iterations.dMin);
            EXPECT_EQ(0, iterations.dMax);
        }
        else
        {
            EXPECT_GT(iterations.dMax, 0) << "no registration moved";
        }
    }
    EXPECT_TRUE(directory.ChangedOnly({kReportNames[0], kReportNames[1]}));
}

INSTANTIATE_TEST_SUITE_P(Pictures, CBadPicturePerformanceTest, ::testing::ValuesIn(PerformanceCases()),
                         CaseName<CPictureCase>);

// ---- Output files that cannot be written ----

// Root writes whatever the permissions say, so read-only files and directories stop
// only a process that must respect them: the tests' own user or, when the tests run as
// root, root without the capabilities that override permissions, or else nobody. The
// checkout may be private to its owner, so nobody runs copies of the program and of the
// leak suppressions from a directory of its own.
struct CLauncher
{
    bool bAvailable;
    std::string strCommand;
    std::string strWhyNot;
};

// LSAN_OPTIONS with its suppressions file copied into strDirectory.
std::string LeakOptionsWithCopies(const std::string& strDirectory)
{
    const char* szOptions = std::getenv("LSAN_OPTIONS");
    std::string strOptions = szOptions != NULL ? szOptions : "";
    static const std::regex suppressions("suppressions=([^:]*)");
    std::smatch match;
    if (!std::regex_search(strOptions, match, suppressions))
        return strOptions;
    const std::string strCopy = strDirectory + "/lsan.supp";
    fs::copy_file(match.str(1), strCopy);
    return std::string(match.prefix()) + "suppressions=" + strCopy + std::string(match.suffix());
}

// The program and its suppressions where nobody can read them; kept for the whole run.
std::string CommandAsNobody()
{
    static CScratchDirectory copies(false);
    static const std::string strCommand = [] {
        fs::permissions(copies.Path(), fs::perms(0755));
        const std::string strProgram = copies.File("regbench");
        fs::copy_file(ExecutablePath(), strProgram);
        return "env LSAN_OPTIONS=" + ShellQuote(LeakOptionsWithCopies(copies.Path())) +
               " setpriv --reuid=nobody --regid=nogroup --clear-groups " + ShellQuote(strProgram);
    }();
    return strCommand;
}

// The candidate must start the program, read a picture it does not own, and be kept
// from writing into a read-only directory.
bool RespectsPermissions(const std::string& strCommand)
{
    CScratchDirectory probe;
    fs::permissions(probe.Path(), fs::perms(0555));
    const CProgramRun correctness = RunProgramVia(strCommand, probe.Path(), "3\n", kTimeoutSeconds);
    if (!Finished(correctness) || correctness.strStdout != CorrectnessOutput(true))
        return false;
    const CProgramRun demo = RunProgramVia(strCommand, probe.Path(), "1\n", kTimeoutSeconds);
    return Finished(demo) && demo.strStdout == std::string(kMenu) + kDemoHeading + kLogError + kClosingPrompt;
}

CLauncher FindUnprivilegedLauncher()
{
    if (geteuid() != 0)
        return CLauncher{true, "", ""};
    const std::string strWithoutOverride =
        "setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search " +
        ShellQuote(ExecutablePath());
    if (RespectsPermissions(strWithoutOverride))
        return CLauncher{true, strWithoutOverride, ""};
    if (RespectsPermissions(CommandAsNobody()))
        return CLauncher{true, CommandAsNobody(), ""};
    return CLauncher{false, "",
                     "the tests run as root, and neither root without the capabilities that override "
                     "permissions (setpriv --bounding-set) nor nobody (setpriv --reuid) can run the program "
                     "so that a read-only file stops it"};
}

const CLauncher& UnprivilegedLauncher()
{
    static const CLauncher launcher = FindUnprivilegedLauncher();
    return launcher;
}

void MakeLogADirectory(CCaseDirectory& directory)
{
    MakeDirectory(directory.File(kLogName));
}

// A log the user kept from an earlier run, which the program may not replace.
void MakeLogAReadOnlyFile(CCaseDirectory& directory)
{
    WriteFileText(directory.File(kLogName), "RotAngle = -3 OffsX = -5 OffsY = -7\n0 12345\n");
    fs::permissions(directory.File(kLogName), fs::perms(0444));
    // Writable for the program's user, so that only the file itself stands in the way.
    fs::permissions(directory.Path(), fs::perms(0777));
}

void MakeFirstReportADirectory(CCaseDirectory& directory)
{
    MakeDirectory(directory.File(kReportNames[0]));
}

void MakeSecondReportADirectory(CCaseDirectory& directory)
{
    MakeDirectory(directory.File(kReportNames[1]));
}

// Opened for writing, a FIFO blocks until a reader comes: the program must not wait for one.
void MakeLogAFifo(CCaseDirectory& directory)
{
    MakeFifo(directory.File(kLogName));
}

void MakeSecondReportAFifo(CCaseDirectory& directory)
{
    MakeFifo(directory.File(kReportNames[1]));
}

// Every write to /dev/full fails: a link to it must not swallow the log or a report unnoticed.
void MakeLinkToDevFull(const std::string& strPath)
{
    fs::create_symlink("/dev/full", strPath);
}

void MakeLogLinkedToDevFull(CCaseDirectory& directory)
{
    MakeLinkToDevFull(directory.File(kLogName));
}

void MakeFirstReportLinkedToDevFull(CCaseDirectory& directory)
{
    MakeLinkToDevFull(directory.File(kReportNames[0]));
}

void MakeDirectoryReadOnly(CCaseDirectory& directory)
{
    fs::permissions(directory.Path(), fs::perms(0555));
}

// The first report exists from an earlier run and cannot be replaced; the second cannot
// be created in the read-only directory.
void MakeDirectoryReadOnlyWithEarlierReport(CCaseDirectory& directory)
{
    WriteFileText(directory.File(kReportNames[0]), "Image regisgration time sample size (N) = 100\n");
    fs::permissions(directory.File(kReportNames[0]), fs::perms(0444));
    MakeDirectoryReadOnly(directory);
}

struct COutputCase
{
    const char* szName;
    const char* szInput;
    void (*pfnSetUp)(CCaseDirectory& directory);
    // The blocker is a permission, which only an ordinary user respects.
    bool bUnprivileged;
    // For the performance test: whether each report can be opened.
    std::array<bool, 2> vecReportOpens;
};

void PrintTo(const COutputCase& outputCase, std::ostream* pStream)
{
    *pStream << outputCase.szName;
}

class CBadOutputFileTest : public ::testing::TestWithParam<COutputCase>
{
};

// The demo opens its log before anything else and gives up at once when it cannot, before
// it makes a window; the
// performance test runs both passes whatever becomes of the first report; the
// correctness tests write nothing, so a read-only directory does not concern them.
TEST_P(CBadOutputFileTest, IsReportedAndNothingElseIsTouched)
{
    const COutputCase& outputCase = GetParam();
    std::string strCommand;
    if (outputCase.bUnprivileged)
    {
        const CLauncher& launcher = UnprivilegedLauncher();
        if (!launcher.bAvailable)
            GTEST_SKIP() << launcher.strWhyNot;
        strCommand = launcher.strCommand;
    }
    CCaseDirectory directory(true);
    outputCase.pfnSetUp(directory);
    const std::string strInput = outputCase.szInput;
    const CProgramRun run =
        directory.Run(strInput, strInput == "2\n" ? kPerformanceTimeoutSeconds : kTimeoutSeconds, strCommand);
    ASSERT_TRUE(Finished(run));

    if (strInput == "1\n")
    {
        EXPECT_EQ(std::string(kMenu) + kDemoHeading + kLogError + kClosingPrompt, run.strStdout);
        EXPECT_EQ(0u, CountOccurrences(run.strStderr, kNoWindowsLineEnd)) << run.strStderr;
        EXPECT_TRUE(directory.ChangedOnly({}));
    }
    else if (strInput == "2\n")
    {
        std::array<CReport, 2> vecReports;
        ASSERT_TRUE(PerformanceRanBothPasses(run, directory, outputCase.vecReportOpens, vecReports));
        std::set<std::string> setWritten;
        for (int nPass = 0; nPass < 2; nPass++)
        {
            if (!outputCase.vecReportOpens[nPass])
                continue;
            SCOPED_TRACE(kReportNames[nPass]);
            ExpectHundredSamplesPerSeries(vecReports[nPass]);
            setWritten.insert(kReportNames[nPass]);
        }
        EXPECT_TRUE(directory.ChangedOnly(setWritten));
    }
    else
    {
        EXPECT_EQ(CorrectnessOutput(true), run.strStdout);
        EXPECT_TRUE(directory.ChangedOnly({}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CBadOutputFileTest,
    ::testing::Values(
        COutputCase{"LogIsADirectory", "1\n", MakeLogADirectory, false, {true, true}},
        COutputCase{"LogIsAReadOnlyFile", "1\n", MakeLogAReadOnlyFile, true, {true, true}},
        COutputCase{"FirstReportIsADirectory", "2\n", MakeFirstReportADirectory, false, {false, true}},
        COutputCase{"SecondReportIsADirectory", "2\n", MakeSecondReportADirectory, false, {true, false}},
        COutputCase{"LogIsAFifo", "1\n", MakeLogAFifo, false, {true, true}},
        COutputCase{"SecondReportIsAFifo", "2\n", MakeSecondReportAFifo, false, {true, false}},
        COutputCase{"LogLinkedToDevFull", "1\n", MakeLogLinkedToDevFull, false, {true, true}},
        COutputCase{"FirstReportLinkedToDevFull", "2\n", MakeFirstReportLinkedToDevFull, false, {false, true}},
        COutputCase{"ReadOnlyDirectoryDemo", "1\n", MakeDirectoryReadOnly, true, {true, true}},
        COutputCase{"ReadOnlyDirectoryPerformanceTest", "2\n", MakeDirectoryReadOnlyWithEarlierReport, true,
                    {false, false}},
        COutputCase{"ReadOnlyDirectoryCorrectnessTests", "3\n", MakeDirectoryReadOnly, true, {true, true}}),
    CaseName<COutputCase>);

// ---- Odd console input ----

struct CConsoleCase
{
    const char* szName;
    std::string strInput;
    // Otherwise the input selects the correctness tests.
    bool bRunsDemo;
    // No standard input at all, not even an empty one.
    bool bNoInput = false;
};

// The inputs run to a megabyte: print the name only.
void PrintTo(const CConsoleCase& consoleCase, std::ostream* pStream)
{
    *pStream << consoleCase.szName;
}

std::vector<CConsoleCase> ConsoleCases()
{
    const size_t nMegabyte = 1 << 20;
    return {
        {"Three", "3\n", false},
        {"Zero", "0\n", false},
        {"MinusOne", "-1\n", false},
        {"FortyTwo", "42\n", false},
        {"NoNumber", "abc\n", false},
        {"EmptyInput", "", false},
        {"NoStandardInput", "", false, true},
        {"AboveIntRange", "99999999999999999999\n", false},
        {"BelowIntRange", "-99999999999999999999\n", false},
        {"TrailingWordsThenKey", "3 trailing words\nX", false},
        {"ThreeAtEndOfInput", "3", false},
        {"OneAtEndOfInput", "1", true},
        {"ThreeThenLongLine", "3" + std::string(100000, 'x') + "\n", false},
        {"MegabyteLineWithoutDigits", std::string(nMegabyte, 'x') + "\n", false},
        {"MegabyteNumber", std::string(nMegabyte, '9') + "\n", false},
        {"OneAfterBlankLines", "\n  \n\t1\n", true},
        {"OneFollowedByLetters", "1abc\n", true},
        {"BinaryBytes", std::string("\0\xff\xfe\x80\x1b[2J\n", 9), false},
    };
}

class CBadConsoleInputTest : public ::testing::TestWithParam<CConsoleCase>
{
};

// A choice is a decimal number after any blanks, up to the first character that cannot
// continue it; whatever else the line holds, however long, is consumed by the closing read.
// Only 1 and 2 select a scenario; every other answer, readable or not, runs the
// self-checks, which with the default picture pass without a word.
TEST_P(CBadConsoleInputTest, SelectsAModeAndEnds)
{
    CCaseDirectory directory(true);
    const CProgramRun run = directory.Run(GetParam().strInput, kTimeoutSeconds, "", GetParam().bNoInput);
    ASSERT_TRUE(Finished(run));
    if (GetParam().bRunsDemo)
    {
        CDemoTranscript demo;
        EXPECT_TRUE(DemoRanToTheEnd(run.strStdout, directory.File(kLogName), demo));
        EXPECT_TRUE(directory.ChangedOnly({kLogName}));
    }
    else
    {
        EXPECT_EQ(CorrectnessOutput(true), run.strStdout);
        EXPECT_TRUE(directory.ChangedOnly({}));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CBadConsoleInputTest, ::testing::ValuesIn(ConsoleCases()),
                         CaseName<CConsoleCase>);
}

namespace
{
// ---- Displays that cannot be used ----

struct CDisplayCase
{
    const char* szName;
    // Variables set for the program, which starts without DISPLAY and WAYLAND_DISPLAY.
    const char* szVariables;
    // The one line on stderr that says why the windows are not shown.
    const char* szNotice;
};

void PrintTo(const CDisplayCase& displayCase, std::ostream* pStream)
{
    *pStream << displayCase.szName;
}

class CUnusableDisplayTest : public ::testing::TestWithParam<CDisplayCase>
{
};

// Qt ends the program when its platform cannot start, and an offscreen platform takes no
// key; the demo must run as without a display, say why in one line and not wait.
TEST_P(CUnusableDisplayTest, DemoRunsAsWithoutDisplay)
{
    CCaseDirectory directory(true);
    const CProgramRun run = directory.Run(
        "1\n", kTimeoutSeconds, std::string("env ") + GetParam().szVariables + " " + ShellQuote(ExecutablePath()));
    ASSERT_TRUE(Finished(run));
    CDemoTranscript demo;
    EXPECT_TRUE(DemoRanToTheEnd(run.strStdout, directory.File(kLogName), demo));
    EXPECT_EQ(std::string(GetParam().szNotice) + kNoWindowsLineEnd, run.strStderr);
    EXPECT_TRUE(directory.ChangedOnly({kLogName}));
}

INSTANTIATE_TEST_SUITE_P(
    Displays, CUnusableDisplayTest,
    ::testing::Values(
        CDisplayCase{"NoServerBehindDisplay", "DISPLAY=:9999", "No display can be used (DISPLAY=:9999)"},
        CDisplayCase{"WaylandWithoutDisplay", "WAYLAND_DISPLAY=regbench-no-such-display",
                     "No display can be used (WAYLAND_DISPLAY=regbench-no-such-display)"},
        CDisplayCase{"EmptyPlatform", "QT_QPA_PLATFORM=", "No display found (DISPLAY and WAYLAND_DISPLAY are unset)"},
        CDisplayCase{"UnknownPlatform", "QT_QPA_PLATFORM=regbench-none",
                     "No display can be used (QT_QPA_PLATFORM=regbench-none)"},
        CDisplayCase{"OffscreenPlatformWithDisplay", "DISPLAY=:9999 QT_QPA_PLATFORM=offscreen",
                     "The window platform offscreen shows nothing (QT_QPA_PLATFORM=offscreen)"}),
    CaseName<CDisplayCase>);

// ---- Standard streams closed at the start ----

struct CClosedStreamCase
{
    const char* szName;
    // The shell's redirection that closes the stream for the program.
    const char* szClose;
};

void PrintTo(const CClosedStreamCase& streamCase, std::ostream* pStream)
{
    *pStream << streamCase.szName;
}

class CClosedStreamTest : public ::testing::TestWithParam<CClosedStreamCase>
{
};

// A file the demo opens must not take the place of a closed stream: the log holds its
// own lines only, and what can still be seen of the console is whole.
TEST_P(CClosedStreamTest, LogHoldsOnlyItsOwnLines)
{
    CCaseDirectory directory(true);
    const std::string strScript = std::string("exec \"$0\" ") + GetParam().szClose;
    const CProgramRun run =
        directory.Run("1\n", kTimeoutSeconds, "sh -c " + ShellQuote(strScript) + " " + ShellQuote(ExecutablePath()));
    ASSERT_TRUE(Finished(run));

    const std::vector<std::string> vecLog = ReadLines(directory.File(kLogName));
    static const std::regex trueLine(kDemoTrueMotionPattern);
    static const std::regex iterationLine("[0-9]+ " + std::string(kNumberPattern));
    ASSERT_GE(vecLog.size(), 2u) << ReadFileText(directory.File(kLogName));
    EXPECT_TRUE(std::regex_match(vecLog[0], trueLine)) << vecLog[0];
    for (size_t i = 1; i < vecLog.size(); i++)
        EXPECT_TRUE(std::regex_match(vecLog[i], iterationLine)) << "log line " << i << ": " << vecLog[i];
    if (!run.strStdout.empty())
    {
        CDemoTranscript demo;
        EXPECT_TRUE(DemoRanToTheEnd(run.strStdout, directory.File(kLogName), demo));
    }
    EXPECT_TRUE(directory.ChangedOnly({kLogName}));
}

INSTANTIATE_TEST_SUITE_P(Streams, CClosedStreamTest,
                         ::testing::Values(CClosedStreamCase{"StandardOutput", ">&-"},
                                           CClosedStreamCase{"StandardError", "2>&-"},
                                           CClosedStreamCase{"StandardOutputAndError", ">&- 2>&-"}),
                         CaseName<CClosedStreamCase>);
}
