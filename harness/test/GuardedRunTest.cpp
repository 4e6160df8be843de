// RunGuarded turns what escapes a mode into one line and a false result.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Console.h"
#include "GuardedRun.h"
#include "TestSupport.h"

namespace
{
// One way for a mode to end, with the result and the exact console text expected from RunGuarded.
struct CGuardCase
{
    const char* szName;
    void (*pfnRun)();
    bool bResult;
    const char* szPrinted;
};

void RunNothing() {}

// As cvInitImageHeader throws for a picture whose bytes do not fit an int.
void ThrowOpenCvError()
{
    // CV_Error records the name of the enclosing function, and the expected text in kGuardCases
    // contains it, so renaming this function breaks that case.
    CV_Error(cv::Error::StsOutOfRange, "Overflow for imageSize");
}

void ThrowBadAlloc()
{
    throw std::bad_alloc();
}

void ThrowRuntimeError()
{
    throw std::runtime_error("no room for the scene");
}

const CGuardCase kGuardCases[] = {
    {"NothingThrown", RunNothing, true, ""},
    {"OpenCvError", ThrowOpenCvError, false, "Error: OpenCV failed (ThrowOpenCvError): Overflow for imageSize.\n"},
    {"OutOfMemory", ThrowBadAlloc, false, "Error: out of memory.\n"},
    {"StandardException", ThrowRuntimeError, false, "Error: no room for the scene.\n"},
};

class CGuardedRunTest : public ::testing::TestWithParam<CGuardCase>
{
};

TEST_P(CGuardedRunTest, SaysWhatEscapedInOneLine)
{
    CScratchDirectory scratch(false);
    FILE* pConsole = std::fopen(scratch.File("console.txt").c_str(), "w+");
    ASSERT_NE(nullptr, pConsole);
    ConsoleSetOutput(pConsole);
    const bool bResult = RunGuarded(GetParam().pfnRun);
    // The console must let go of the file before it is closed, or later output would go to a
    // closed stream. Closing also flushes the text, which is why the file is read back only
    // afterwards.
    ConsoleSetOutput(NULL);
    std::fclose(pConsole);
    // Checked after the console is restored, so a failure here leaves no redirection behind.
    EXPECT_EQ(GetParam().bResult, bResult);
    EXPECT_EQ(GetParam().szPrinted, ReadFileText(scratch.File("console.txt")));
}

INSTANTIATE_TEST_SUITE_P(Throws, CGuardedRunTest, ::testing::ValuesIn(kGuardCases), CaseName<CGuardCase>);
}
