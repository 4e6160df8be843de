/*
 * Builds and takes apart the console text of a whole run from the fixed pieces in the header,
 * comparing byte for byte. ScenarioLines strips the menu, heading and prompt so that the parsers
 * see just a scenario's own lines.
 */
#include "ProgramTexts.h"

#include "TestSupport.h"

// The console lines of a scenario: after the menu and its heading, up to the closing prompt.
::testing::AssertionResult ScenarioLines(const std::string& strStdout, const std::string& strHeading,
                                         std::vector<std::string>& vecLines)
{
    const std::string strPrefix = std::string(kMenu) + strHeading;
    const std::string strSuffix = kClosingPrompt;
    if (strStdout.compare(0, strPrefix.size(), strPrefix) != 0)
        return ::testing::AssertionFailure() << "no menu and heading at the start of:\n" << strStdout.substr(0, 500);
    // The length test comes first: it keeps the subtraction from wrapping below zero, and stops
    // the heading and the prompt from sharing characters.
    if (strStdout.size() < strPrefix.size() + strSuffix.size() ||
        strStdout.compare(strStdout.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
        return ::testing::AssertionFailure() << "no closing prompt at the end of:\n"
                                             << strStdout.substr(strStdout.size() > 500 ? strStdout.size() - 500 : 0);
    vecLines = SplitLines(strStdout.substr(strPrefix.size(), strStdout.size() - strPrefix.size() - strSuffix.size()));
    return ::testing::AssertionSuccess();
}

std::string CorrectnessOutput(bool bPictureReadable)
{
    // The interpolation message precedes the warp message, as the comparison is exact.
    return std::string(kMenu) + kCorrectnessHeading +
           (bPictureReadable ? std::string() : std::string(kInterpolateNoPicture) + kWarpNoPicture) + kCorrectnessEnd +
           kClosingPrompt;
}

std::string TooLargeError(int nWidth, int nHeight)
{
    return "Error: image Koala.jpg has " + std::to_string(nWidth) + " x " + std::to_string(nHeight) +
           " pixels, more than the 50000000 the program takes.\n";
}
