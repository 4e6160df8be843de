// The scenarios reproduce, bit for bit, the results recorded for the default
// picture with the generators seeded as if time() returned 1700000000.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Console.h"
#include "RandomMotions.h"
#include "Test.h"
#include "TestSupport.h"

namespace
{
const std::string kReferencePrefix = "koala-seed" + std::to_string(kReferenceSeed) + "-";
// The time series heads each report with six lines that depend on the machine.
const size_t kTimeSeriesLines = 6;

std::string Reference(const std::string& strName)
{
    return TestDataPath(kReferencePrefix + strName);
}

// %.9g prints every float exactly, as the reference table does.
std::string FormatRecord(const CExperimentRecord& record)
{
    char szLine[512];
    std::snprintf(szLine, sizeof(szLine), "%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d,%d", record.nPass,
                  record.nExperiment, record.fTrueAngle, record.fTrueOffsX, record.fTrueOffsY, record.fEstimatedAngle,
                  record.fEstimatedOffsX, record.fEstimatedOffsY, record.fAccuracy, record.nIters,
                  record.bRegistered ? 1 : 0);
    return szLine;
}

std::vector<std::string> WithoutTimeSeries(const std::vector<std::string>& vecReport)
{
    if (vecReport.size() < kTimeSeriesLines)
        return vecReport;
    return std::vector<std::string>(vecReport.begin() + kTimeSeriesLines, vecReport.end());
}

// Runs scenarios in a scratch working directory that holds the picture, with the
// console captured in a file.
class ReproductionTest : public ::testing::Test
{
protected:
    ReproductionTest() : workingDirectory(scratch.Path())
    {
        pConsole = std::fopen(scratch.File("console.txt").c_str(), "w+");
        ConsoleSetOutput(pConsole);
    }

    ~ReproductionTest() override
    {
        ConsoleSetOutput(NULL);
        std::fclose(pConsole);
    }

    std::string Console()
    {
        std::fflush(pConsole);
        return ReadFileText(scratch.File("console.txt"));
    }

    CScratchDirectory scratch;
    CWorkingDirectory workingDirectory;
    FILE* pConsole;
};

TEST_F(ReproductionTest, PerformanceTestReproducesEveryExperimentAndBothReports)
{
    std::vector<CExperimentRecord> vecRecords;
    {
        CTest test;
        test.RunPerformanceTest(kReferenceSeed, &vecRecords);
    }

    std::vector<std::string> vecExpected = ReadLines(Reference("experiments.csv"));
    ASSERT_FALSE(vecExpected.empty());
    vecExpected.erase(vecExpected.begin());
    ASSERT_EQ(vecRecords.size(), vecExpected.size());
    for (size_t i = 0; i < vecRecords.size(); i++)
        EXPECT_EQ(FormatRecord(vecRecords[i]), vecExpected[i]) << "experiment row " << i;

    EXPECT_EQ(WithoutTimeSeries(ReadLines(scratch.File("stat1.txt"))), ReadLines(Reference("stat1.txt")));
    EXPECT_EQ(WithoutTimeSeries(ReadLines(scratch.File("stat2.txt"))), ReadLines(Reference("stat2.txt")));
}

TEST_F(ReproductionTest, DemoReproducesItsLogAndConsole)
{
    {
        CTest test;
        test.RunStepByStepDemo((unsigned int)kReferenceSeed);
    }
    EXPECT_EQ(ReadFileText(scratch.File("out.txt")), ReadFileText(Reference("out.txt")));
    EXPECT_EQ(Console(), ReadFileText(Reference("demo-console.txt")));
}
}
