// Reports and CSV tables appear whole or not at all, from the menu and from the
// command line: a run killed halfway leaves the earlier files as they were and no
// temporary file, and a write that fails (no room left) is said, not swallowed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BackgroundProgram.h"
#include "PrintedResults.h"
#include "ProgramTexts.h"
#include "TestSupport.h"

namespace
{
namespace fs = std::filesystem;

const int kTimeoutSeconds = 300;
const char* const kOldReport = "an earlier report\n";
const char* const kOldTable = "an earlier table\n";
const char* const kCsvName = "results.csv";

// ---- A run killed halfway ----

struct CKillCase
{
    const char* szName;
    // Empty: the menu, with choice 2 on standard input.
    std::vector<std::string> vecArguments;
    // The pass during whose 51st experiment the program is killed.
    int nKilledInPass;
};

void PrintTo(const CKillCase& killCase, std::ostream* pStream)
{
    *pStream << killCase.szName;
}

const CKillCase kKillCases[] = {
    {"MenuInPassOne", {}, 1},
    {"MenuInPassTwo", {}, 2},
    {"CommandInPassOne", {"perf", "--no-windows", "--csv", kCsvName}, 1},
    {"CommandInPassTwo", {"perf", "--no-windows", "--csv", kCsvName}, 2},
};

class CKilledRunTest : public ::testing::TestWithParam<CKillCase>
{
};

// Killed halfway through a pass, the program leaves no file under the name of that
// pass's report or of the table, and no temporary file; the reports of the passes
// it finished are whole.
TEST_P(CKilledRunTest, LeavesNoFileUnderTheFinalName)
{
    const CKillCase& killCase = GetParam();
    CScratchDirectory directory;
    WriteFileText(directory.File(kReportNames[1]), kOldReport);
    WriteFileText(directory.File(kCsvName), kOldTable);
    CDirectorySnapshot expected = TakeSnapshot(directory.Path());

    CBackgroundProgram program(directory.Path(), "", killCase.vecArguments);
    ASSERT_TRUE(program.IsStarted());
    if (killCase.vecArguments.empty())
    {
        ASSERT_TRUE(program.WriteInput("2\n"));
    }
    const std::string strMark = "Image registration experiment 50.\n";
    for (int nWaited = 0; CountOccurrences(program.Stdout(), strMark) < (size_t)killCase.nKilledInPass;
         nWaited += 20)
    {
        ASSERT_TRUE(program.IsRunning()) << "the program ended before pass " << killCase.nKilledInPass
                                         << " was halfway:\n"
                                         << program.Stdout().substr(0, 2000);
        ASSERT_LT(nWaited, kTimeoutSeconds * 1000) << "pass " << killCase.nKilledInPass << " did not get halfway";
        usleep(20 * 1000);
    }
    program.Kill();

    const CDirectorySnapshot after = TakeSnapshot(directory.Path());
    if (killCase.nKilledInPass == 2)
    {
        ASSERT_EQ(1u, after.count(kReportNames[0])) << "the report of the finished pass is missing";
        CReport report;
        ASSERT_TRUE(ParseReport(directory.File(kReportNames[0]), report));
        for (const CSeriesSummary& series : report)
            EXPECT_EQ(100, series.dN);
        expected[kReportNames[0]] = after.at(kReportNames[0]);
    }
    EXPECT_EQ(expected, after);
}

INSTANTIATE_TEST_SUITE_P(Runs, CKilledRunTest, ::testing::ValuesIn(kKillCases), CaseName<CKillCase>);

// A report replaces the file its name refers to: through a symbolic link, keeping the
// link, and with the mode of the file it replaces.
TEST(CReplacedReportTest, KeepsLinksAndModes)
{
    CScratchDirectory directory;
    fs::create_directory(directory.File("kept"));
    WriteFileText(directory.File("kept/first.txt"), kOldReport);
    fs::create_symlink("kept/first.txt", directory.File(kReportNames[0]));
    WriteFileText(directory.File(kReportNames[1]), kOldReport);
    fs::permissions(directory.File(kReportNames[1]), fs::perms(0640));

    const CProgramRun run =
        RunCommand(directory.Path(), {"perf", "--no-windows", "--experiments", "2"}, kTimeoutSeconds);
    ASSERT_TRUE(Finished(run));
    EXPECT_TRUE(fs::is_symlink(directory.File(kReportNames[0])));
    CReport report;
    EXPECT_TRUE(ParseReport(directory.File("kept/first.txt"), report));
    struct stat status;
    ASSERT_EQ(0, stat(directory.File(kReportNames[1]).c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 07777);
    EXPECT_TRUE(ParseReport(directory.File(kReportNames[1]), report));
    // Replaced in place: no other file appears beside the one the link names.
    EXPECT_EQ(std::set<std::string>{"first.txt"}, Entries(directory.File("kept")));
}

// ---- No room left for a file ----

// The program runs with no room for its files: a file size limit of 0 makes every
// write to a file fail, as a full disk does. Its console goes through a pipe, which
// the limit does not touch; the status is the program's.
std::string NoRoomProgram()
{
    return "bash -c 'set -o pipefail; ( ulimit -f 0; trap \"\" XFSZ; exec \"$0\" \"$@\" ) | cat' " +
           ShellQuote(ExecutablePath());
}

// The demo runs to its end and then says that its log could not be written.
TEST(CNoRoomTest, DemoSaysItsLogWasNotWritten)
{
    CScratchDirectory directory;
    const CProgramRun run = RunProgramVia(NoRoomProgram(), directory.Path(), "1\n", kTimeoutSeconds);
    ASSERT_TRUE(Finished(run));
    EXPECT_NE(std::string::npos, run.strStdout.find("\nEstimated parameters: ")) << run.strStdout;
    EXPECT_TRUE(EndsWith(run.strStdout, std::string("Error: file out.txt can't be written.\n") + kClosingPrompt))
        << run.strStdout.substr(run.strStdout.size() > 500 ? run.strStdout.size() - 500 : 0);

    const CProgramRun command =
        RunCommand(directory.Path(), {"demo", "--no-windows"}, kTimeoutSeconds, NoRoomProgram());
    ASSERT_TRUE(ExitedWith(command, 1));
    EXPECT_TRUE(EndsWith(command.strStdout, "Error: file out.txt can't be written.\n")) << command.strStdout;
}

// Both passes run; neither report replaces the earlier one, and no temporary file stays.
TEST(CNoRoomTest, PerformanceTestSaysItsReportsWereNotWritten)
{
    CScratchDirectory directory;
    WriteFileText(directory.File(kReportNames[1]), kOldReport);
    const CDirectorySnapshot before = TakeSnapshot(directory.Path());

    const CProgramRun run = RunProgramVia(NoRoomProgram(), directory.Path(), "2\n", kTimeoutSeconds);
    ASSERT_TRUE(Finished(run));
    for (const char* szReport : kReportNames)
        EXPECT_EQ(1u, CountOccurrences(run.strStdout, std::string("Error: file ") + szReport + " can't be written.\n"))
            << szReport;
    EXPECT_EQ(2u, CountOccurrences(run.strStdout, "Image registration experiment 99.\n"));
    EXPECT_EQ(before, TakeSnapshot(directory.Path()));

    const CProgramRun command = RunCommand(directory.Path(),
                                           {"perf", "--no-windows", "--experiments", "3", "--csv", kCsvName},
                                           kTimeoutSeconds, NoRoomProgram());
    ASSERT_TRUE(ExitedWith(command, 1));
    for (const char* szFile : {kReportNames[0], kReportNames[1], kCsvName})
    {
        const std::string strError = std::string("Error: file ") + szFile + " can't be written.\n";
        EXPECT_EQ(1u, CountOccurrences(command.strStdout, strError)) << szFile;
    }
    EXPECT_EQ(before, TakeSnapshot(directory.Path()));
}
}
