// The progress line on a fake clock: what a terminal is shown, step by step, and that
// anything else is shown nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgressLine.h"
#include "TestSupport.h"

namespace
{
struct CStep
{
    // A reading of the clock, not a duration: {1, 1}, {1.1, 1} are two steps a tenth of a second
    // apart.
    double dSeconds;
    size_t nMore;
};

struct CProgressCase
{
    const char* szName;
    bool bTerminal;
    size_t nTotal;
    // The clock's reading at the start, then at each step.
    double dStart;
    std::vector<CStep> vecSteps;
    // The clock's reading when the line ends.
    double dEnd;
    std::string strShown;
};

// The expected numbers follow from count and elapsed time. One of 4 steps after 1 s gives 1.0/s
// and 3 s remaining; all 4 after 1.3 s give 3.1/s. Ending at 8 s with 4 of 10 done gives 0.5/s and
// 6 / 0.5 = 12 s. The space before a newline covers the last character of a longer earlier line.
const CProgressCase kCases[] = {
    {"NotATerminalIsShownNothing", false, 4, 0, {{0, 1}, {1, 1}, {2, 2}}, 3, ""},
    {"FirstStepAtOnceWithoutARate",
     true,
     4,
     10,
     {{10, 1}},
     10,
     "\rwork: 1 of 4 steps, -/s, 0 s elapsed, 0 s remaining\n"},
    {"StepsWithinAQuarterSecondAreNotShownButTheLastIs",
     true,
     4,
     0,
     {{1, 1}, {1.1, 1}, {1.2, 1}, {1.3, 1}},
     5,
     "\rwork: 1 of 4 steps, 1.0/s, 1 s elapsed, 3 s remaining"
     "\rwork: 4 of 4 steps, 3.1/s, 1 s elapsed, 0 s remaining\n"},
    {"TheLastCountIsShownWhenTheLineEnds",
     true,
     10,
     0,
     {{2, 1}, {2.1, 3}},
     8,
     "\rwork: 1 of 10 steps, 0.5/s, 2 s elapsed, 18 s remaining"
     "\rwork: 4 of 10 steps, 0.5/s, 8 s elapsed, 12 s remaining\n"},
    {"AShorterLineCoversTheLongerOne",
     true,
     100,
     0,
     {{100, 1}, {101, 99}},
     101,
     "\rwork: 1 of 100 steps, 0.0/s, 100 s elapsed, 9900 s remaining"
     "\rwork: 100 of 100 steps, 1.0/s, 101 s elapsed, 0 s remaining \n"},
    {"MoreStepsThanStatedLeaveNothingRemaining",
     true,
     2,
     0,
     {{1, 1}, {2, 2}},
     2,
     "\rwork: 1 of 2 steps, 1.0/s, 1 s elapsed, 1 s remaining"
     "\rwork: 3 of 2 steps, 1.5/s, 2 s elapsed, 0 s remaining\n"},
    {"NothingDoneShowsNothing", true, 3, 0, {}, 1, ""},
};

class ProgressLineTest : public testing::TestWithParam<CProgressCase>
{
};

TEST_P(ProgressLineTest, ShowsWhatATerminalShouldSee)
{
    const CProgressCase& c = GetParam();
    char* pBuffer = NULL;
    size_t nSize = 0;
    FILE* pStream = open_memstream(&pBuffer, &nSize);
    ASSERT_NE(pStream, nullptr);
    double dNow = c.dStart;
    {
        // The clock reads dNow by reference, so assigning dNow moves time for the line without any
        // waiting.
        CProgressLine line(pStream, c.nTotal, "work", "steps", c.bTerminal, [&dNow] { return dNow; });
        for (const CStep& step : c.vecSteps)
        {
            dNow = step.dSeconds;
            line.Advance(step.nMore);
        }
        // Set before the scope closes, because the line's destructor takes this reading for its
        // final output.
        dNow = c.dEnd;
    }
    // The stream must be closed before pBuffer and nSize are read, since open_memstream updates
    // them on flush or close. The buffer then belongs to the test, which frees it after copying.
    std::fclose(pStream);
    const std::string strShown(pBuffer, nSize);
    std::free(pBuffer);
    EXPECT_EQ(c.strShown, strShown);
}

INSTANTIATE_TEST_SUITE_P(Lines, ProgressLineTest, testing::ValuesIn(kCases), CaseName<CProgressCase>);
}
