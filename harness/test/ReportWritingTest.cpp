// Reports and CSV tables appear whole or not at all, from the menu and from the
// command line: a run killed halfway leaves the earlier files as they were and no
// temporary file, and a write that fails (no room left) is said, not swallowed.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

// ---- A signal between the write and the rename ----

// strace(1) stops the program at its first rename, the moment a report or table is
// complete in its temporary file, makes the rename fail as interrupted and delivers
// the signal there: no hook in the program and no timing. The signals start at
// their default action, as they do from a terminal.
struct CSignalCase
{
    const char* szName;
    // Empty: the menu, with choice 2 on standard input.
    std::vector<std::string> vecArguments;
    int nSignal;
    // The file whose temporary file the signal finds.
    const char* szRenamed;
};

void PrintTo(const CSignalCase& signalCase, std::ostream* pStream)
{
    *pStream << signalCase.szName;
}

const CSignalCase kSignalCases[] = {
    {"PerfTerminated", {"perf", "--no-windows", "--experiments", "2"}, SIGTERM, "stat1.txt"},
    {"PerfInterrupted", {"perf", "--no-windows", "--experiments", "2"}, SIGINT, "stat1.txt"},
    {"PerfHungUp", {"perf", "--no-windows", "--experiments", "2"}, SIGHUP, "stat1.txt"},
    {"SweepTerminated",
     {"sweep", "--shifts", "2", "--trials", "1", "--methods", "register", "--csv", kCsvName},
     SIGTERM,
     kCsvName},
    {"MenuTerminated", {}, SIGTERM, "stat1.txt"},
};

class CSignalledRunTest : public ::testing::TestWithParam<CSignalCase>
{
};

bool StraceCanTrace()
{
    return std::system("strace -qq -o /dev/null true > /dev/null 2>&1") == 0;
}

std::string StracedProgram(const std::string& strTrace, int nSignal)
{
    const std::string strRenames = "rename,renameat,renameat2";
    return "env --default-signal=HUP,INT,TERM strace -f -qq -o " + ShellQuote(strTrace) + " -e trace=" +
           strRenames + " -e inject=" + strRenames + ":error=EINTR:signal=" + std::to_string(nSignal) +
           ":when=1 " + ShellQuote(ExecutablePath());
}

// The signal ends the program by its default action, after it removed the temporary
// file: the earlier file of that name stays as it was, and nothing else is left.
TEST_P(CSignalledRunTest, LeavesNoTemporaryFile)
{
    if (!StraceCanTrace())
        GTEST_SKIP() << "strace is missing or may not trace here: nothing stops the program at its rename";
    const CSignalCase& signalCase = GetParam();
    CScratchDirectory directory;
    CScratchDirectory traces(false);
    WriteFileText(directory.File(signalCase.szRenamed), kOldReport);
    const CDirectorySnapshot before = TakeSnapshot(directory.Path());
    const std::string strTrace = traces.File("trace");
    const std::string strProgram = StracedProgram(strTrace, signalCase.nSignal);
    const CProgramRun run = signalCase.vecArguments.empty()
                                ? RunProgramVia(strProgram, directory.Path(), "2\n", kTimeoutSeconds)
                                : RunCommand(directory.Path(), signalCase.vecArguments, kTimeoutSeconds, strProgram);
    ASSERT_TRUE(ExitedWith(run, 128 + signalCase.nSignal));
    const std::string strRename = "(\"." + std::string(signalCase.szRenamed) + ".";
    EXPECT_NE(std::string::npos, ReadFileText(strTrace).find(strRename)) << ReadFileText(strTrace);
    EXPECT_EQ(before, TakeSnapshot(directory.Path()));
}

INSTANTIATE_TEST_SUITE_P(Signals, CSignalledRunTest, ::testing::ValuesIn(kSignalCases), CaseName<CSignalCase>);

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
