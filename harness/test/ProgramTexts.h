#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

// What the built program prints and the files it reads and writes in its working
// directory, as the end-to-end tests expect them. Lines end with their newline.

const char* const kMenu =
    "Select mode:\n"
    " 1 - Step-by-step image registration demo.\n"
    " 2 - Performance test.\n"
    " 3 - Misc. code correctness tests.\n"
    "Your choice: >  ";
const char* const kDemoHeading = "Running step-by-step image registration demo.\n";
const char* const kPerformanceHeading = "Running performance test.\n";
const char* const kCorrectnessHeading = "Running code correctness tests.\n";
const char* const kCorrectnessEnd = "Correctness test has finished.\n";
const char* const kClosingPrompt = "Press any key to exit.\n";
const char* const kLoadError = "Error loading image Koala.jpg.\n";
const char* const kSceneError = "Error creating test images.\n";
const char* const kLogError = "Error: file out.txt can't be opened for writing.\n";
const char* const kRegistrationImpossible =
    "Error: registration is impossible for this picture (too little texture in the rectangle).\n";
// On stderr, once per run, for a picture the decoder complained about.
const char* const kDamagedPicture = "Warning: image Koala.jpg is damaged; it is used as far as it decodes.\n";
// The end of the one stderr line that says the windows cannot be seen.
const char* const kNoWindowsLineEnd = ": windows are not shown.\n";
// The performance test's line after a pass whose mean accuracy is above 1 px.
const char* const kNotConvergedPrefix = "Warning: the mean control point match accuracy of pass ";

// The whole console of the self-checks chosen from the menu: silent where the picture
// can be read, the two picture checks' messages where it cannot.
std::string CorrectnessOutput(bool bPictureReadable);

// The refusal of a picture above the program's limit of 50000000 pixels.
std::string TooLargeError(int nWidth, int nHeight);
// The refusal of a 320 x 240 picture in a file one byte larger than the most the
// program takes for it: 16 bytes per pixel and 16 MiB.
const char* const kOversizedError =
    "Error: image Koala.jpg holds 18006017 bytes, more than the 18006016 its 320 x 240 pixels take at most.\n";
// The self-checks' messages name the functions as the recorded outputs do, "__thiscall"
// included: they are kept byte for byte, not corrected.
const char* const kInterpolateNoPicture =
    "ASSERTION FAILED IN FUNCTION:void __thiscall CTest::TestInterpolatePixel(void)EXPRESSION:pImgTest\n";
const char* const kWarpNoPicture =
    "ASSERTION FAILED IN FUNCTION:void __thiscall CTest::TestWarpImageI2(void)EXPRESSION:pImgTest\n";

const char* const kPictureName = "Koala.jpg";
const char* const kLogName = "out.txt";
const char* const kReportNames[2] = {"stat1.txt", "stat2.txt"};

// The console lines of a scenario: after the menu and its heading, up to the closing prompt.
::testing::AssertionResult ScenarioLines(const std::string& strStdout, const std::string& strHeading,
                                         std::vector<std::string>& vecLines);

// A finite number as "%g" prints it, as a regular expression without a group; "nan"
// and "inf" do not match.
const char* const kNumberPattern = "-?[0-9]+(?:\\.[0-9]+)?(?:e[-+][0-9]+)?";
// The demo's first line: a true motion of whole numbers from -10 to -1.
const char* const kDemoTrueMotionPattern =
    "RotAngle = -(?:[1-9]|10) OffsX = -(?:[1-9]|10) OffsY = -(?:[1-9]|10)";

// A report holds three series of six lines, in this order; each line is the series'
// label, the measure and a number. "regisgration" is what the recorded reports say.
const char* const kSeriesLabels[3] = {"Image regisgration time", "Control point matching accuracy",
                                      "Iteration count"};
enum
{
    kTimeSeries,
    kAccuracySeries,
    kIterationSeries
};
const char* const kSeriesMeasures[6] = {" sample size (N) = ",     " minimum value  (min) = ",
                                        " maximum value  (max) = ", " mean value  (E) = ",
                                        " std. dev. (sigma) = ",    " sample std. dev (s) = "};
