// The command line, end to end: the built program runs with arguments in a scratch
// directory, as a script runs it, without input; what it prints, writes and exits
// with is compared with what the options promise.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ForgedPictures.h"
#include "PrintedResults.h"
#include "ProgramTexts.h"
#include "TestSupport.h"

namespace
{
namespace fs = std::filesystem;

// The limit, in seconds, passed to each RunCommand call here. The terminal test builds its own
// shell command and writes the same 120 there as text, so a change must be made in both places.
const int kTimeoutSeconds = 120;
// Kept as text because it is passed as an argument. The same digits are part of the recorded
// files' names in Reference, so another seed needs another set of recordings and a change there
// too.
const char* const kReferenceSeed = "1700000000";
// Compared as a whole with the first line of the table. The tests below read fields by position: 0
// and 1 are the keys, 2 to 4 the true motion, 5 to 7 the estimate, 8 the accuracy and 10 the time,
// so a moved column must be followed up in every index.
const char* const kCsvHeader =
    "pass,experiment,true_angle,true_offx,true_offy,est_angle,est_offx,est_offy,accuracy,iterations,time_s";
// The time series heads each report with six lines that depend on the machine.
const size_t kTimeSeriesLines = 6;
const int kCsvColumns = 11;
// One less than the full table: only time_s, the last column, is dropped, since a measured time
// differs from run to run. This works by cutting the row's end, so a new machine-dependent column
// belongs after the reproducible ones.
const int kDeterministicColumns = 10;

std::string Reference(const std::string& strName)
{
    return TestDataPath(std::string("koala-seed1700000000-") + strName);
}

// Cuts the head off a report so that the rest can be compared as text with the recorded file. Of
// the 18 lines a full report has, 12 remain.
std::vector<std::string> WithoutTimeSeries(const std::vector<std::string>& vecReport)
{
    // A report that is too short is returned whole: begin() + 6 would lie past its end, and the
    // comparison that follows then fails with the actual lines in its message.
    if (vecReport.size() < kTimeSeriesLines)
        return vecReport;
    return std::vector<std::string>(vecReport.begin() + kTimeSeriesLines, vecReport.end());
}

// Splits at every comma and knows no quoting, which is enough for tables of plain numbers. The
// result has one field more than the line has commas: "1,,3" gives "1", "" and "3", and an empty
// line gives a single empty field.
std::vector<std::string> SplitFields(const std::string& strLine)
{
    std::vector<std::string> vecFields;
    size_t nStart = 0;
    for (size_t nComma = strLine.find(','); nComma != std::string::npos; nComma = strLine.find(',', nStart))
    {
        vecFields.push_back(strLine.substr(nStart, nComma - nStart));
        nStart = nComma + 1;
    }
    // The last field has no comma behind it, so the loop never reaches it. It is added even when
    // empty, which lets a trailing comma show up as an extra field.
    vecFields.push_back(strLine.substr(nStart));
    return vecFields;
}

// Rows of a CSV table without its header, cut to their first nColumns fields.
std::vector<std::vector<std::string>> CsvRows(const std::string& strPath, int nColumns)
{
    std::vector<std::string> vecLines = ReadLines(strPath);
    std::vector<std::vector<std::string>> vecRows;
    for (size_t i = 1; i < vecLines.size(); i++)
    {
        std::vector<std::string> vecFields = SplitFields(vecLines[i]);
        // Only longer rows are cut. Resizing a short row as well would pad it with empty fields
        // and hide from the comparisons that columns are missing.
        if ((int)vecFields.size() > nColumns)
            vecFields.resize(nColumns);
        vecRows.push_back(vecFields);
    }
    return vecRows;
}

// The reference experiments keyed by pass and experiment, cut to the columns every run reproduces.
std::map<std::pair<int, int>, std::vector<std::string>> ReferenceRows()
{
    // The key lets a run with fewer experiments or a single pass find its counterparts among all
    // recorded rows. Experiments count from 0 within each pass. std::stoi throws if a key field is
    // not a number, which fails the calling test.
    std::map<std::pair<int, int>, std::vector<std::string>> rows;
    for (const std::vector<std::string>& vecRow : CsvRows(Reference("experiments.csv"), kDeterministicColumns))
        rows[{std::stoi(vecRow[0]), std::stoi(vecRow[1])}] = vecRow;
    return rows;
}

// ---- Usage errors ----

struct CUsageCase
{
    // Becomes part of the test's name through CaseName, so it must be unique in the table and
    // consist of letters, digits and underscores, as googletest demands of parameter names.
    const char* szName;
    std::vector<std::string> vecArguments;
    // What the one line on stderr must name.
    const char* szNamed;
    // False leaves the scratch directory without its Koala.jpg, for the case where the default
    // picture itself is missing.
    bool bWithPicture = true;
    // Makes the files the case needs; they must be as they were afterwards.
    void (*pfnSetUp)(const CScratchDirectory& directory) = NULL;
};

// Gives the picture the name of the first report, so that a run told to read stat1.txt would
// overwrite its own input.
void CopyPictureToFirstReport(const CScratchDirectory& directory)
{
    fs::copy_file(directory.File("Koala.jpg"), directory.File("stat1.txt"));
}

// copy_file makes no directories, so logs has to exist before the picture can be copied into it
// under the log's name.
void CopyPictureToALog(const CScratchDirectory& directory)
{
    fs::create_directory(directory.File("logs"));
    fs::copy_file(directory.File("Koala.jpg"), directory.File("logs/out.txt"));
}

// The target of a symbolic link is resolved from the link's own directory, so the bare name
// reaches the picture beside it wherever the scratch directory lies.
void LinkSecondReportToThePicture(const CScratchDirectory& directory)
{
    fs::create_symlink("Koala.jpg", directory.File("stat2.txt"));
}

// A hard link has no target to follow: both names are equal entries for one file. Resolving paths
// leaves two different names, so only the identity of the file itself can reveal the clash.
void HardLinkATableToThePicture(const CScratchDirectory& directory)
{
    fs::create_hard_link(directory.File("Koala.jpg"), directory.File("table.csv"));
}

// The link is created without its target being looked at, and neither nowhere nor the file in it
// exists. The name table.csv is therefore taken although opening it for reading would fail.
void LinkATableToNothing(const CScratchDirectory& directory)
{
    fs::create_symlink("nowhere/table.csv", directory.File("table.csv"));
}

// Only the name matters here: with --warped . the output for shot.png becomes ./shot.png, which is
// this very file. The bytes are still those of the JPEG picture.
void CopyPictureAsShot(const CScratchDirectory& directory)
{
    fs::copy_file(directory.File("Koala.jpg"), directory.File("shot.png"));
}

// Makes here/stat1.txt another path to stat1.txt. Neither file exists before the run, so the clash
// has to be found through the directories and not by comparing existing files.
void LinkADirectoryToTheWorkingDirectory(const CScratchDirectory& directory)
{
    fs::create_directory_symlink(".", directory.File("here"));
}

// googletest finds this overload by argument type and uses it to show the parameter. Without it a
// failure would print the bytes of the structure instead of the case's name.
void PrintTo(const CUsageCase& usageCase, std::ostream* pStream)
{
    *pStream << usageCase.szName;
}

// Fields left out at the end of an entry take the defaults of the structure, so a case with a
// set-up function must spell out true for bWithPicture first. The third field is searched for as a
// substring and may be a bare option name or nearly the full message. Limits are tested one step
// beyond: 4294967296 is the largest accepted seed plus one, and --levels is tried with 17.
const CUsageCase kUsageCases[] = {
    {"NoSubcommand", {"--frob"}, "subcommand"},
    {"UnknownSubcommand", {"regster"}, "unknown subcommand 'regster' (known: demo, perf, check, sweep, register)"},
    {"UnknownOption", {"perf", "--frob"}, "--frob"},
    {"OptionOfAnotherSubcommand", {"check", "--seed", "1"}, "--seed"},
    {"NegativeExperiments", {"perf", "--experiments", "-1"}, "--experiments"},
    {"ZeroExperiments", {"perf", "--experiments", "0"}, "--experiments"},
    {"ExperimentsNotANumber", {"perf", "--experiments", "many"}, "--experiments"},
    {"ExperimentsMissing", {"perf", "--experiments"}, "--experiments"},
    {"SigmaAngleNotANumber", {"perf", "--sigma-angle", "nan"}, "--sigma-angle"},
    {"SigmaAngleWord", {"perf", "--sigma-angle", "wide"}, "--sigma-angle"},
    {"SigmaAngleWithUnit", {"perf", "--sigma-angle", "3deg"}, "--sigma-angle"},
    {"SigmaShiftNegative", {"perf", "--sigma-shift", "-2"}, "--sigma-shift"},
    {"SigmaShiftInfinite", {"perf", "--sigma-shift", "inf"}, "--sigma-shift"},
    {"StepsThree", {"perf", "--steps", "3"}, "--steps"},
    {"SeedNegative", {"demo", "--seed", "-1"}, "--seed"},
    {"SeedBeyond32Bits", {"perf", "--seed", "4294967296"}, "--seed"},
    {"SeedNotANumber", {"demo", "--seed", "now"}, "--seed"},
    {"MissingPicture", {"perf", "--picture", "nowhere.jpg"}, "nowhere.jpg"},
    {"DemoMissingPicture", {"demo", "--picture", "nowhere.jpg"}, "nowhere.jpg"},
    {"MissingDefaultPicture", {"check"}, "Koala.jpg", false},
    {"OutputBelowAFile", {"perf", "--output", "Koala.jpg/reports"}, "--output"},
    {"DemoOutputBelowAFile", {"demo", "--output", "Koala.jpg/logs"}, "--output"},
    // Integers are decimal: CLI11 alone would read 0x10 as 16 and 010 as 8.
    {"SeedInHex", {"perf", "--seed", "0x10"}, "--seed: Value 0x10 is not a whole number from 0 to 4294967295"},
    {"SeedWithSign", {"demo", "--seed", "+5"}, "--seed: Value +5 is not a whole number"},
    {"ExperimentsInHex", {"perf", "--experiments", "0x10"}, "--experiments: Value 0x10 is not a whole number"},
    {"SigmaAngleInHex", {"perf", "--sigma-angle", "0x10"}, "--sigma-angle"},
    // An output that is an input or another output would destroy it.
    {"CsvIsAReport", {"perf", "--csv", "stat1.txt"}, "--csv stat1.txt is the same file as the report stat1.txt"},
    {"CsvIsAReportOfTheOutputDirectory",
     {"perf", "--output", "runs", "--csv", "runs/stat2.txt"},
     "--csv runs/stat2.txt is the same file as the report runs/stat2.txt"},
    {"CsvIsAReportThroughALinkedDirectory",
     {"perf", "--csv", "here/stat1.txt"},
     "--csv here/stat1.txt is the same file as the report stat1.txt",
     true,
     LinkADirectoryToTheWorkingDirectory},
    {"CsvIsThePicture", {"perf", "--csv", "Koala.jpg"}, "--csv Koala.jpg is the same file as --picture Koala.jpg"},
    {"CsvIsAHardLinkToThePicture",
     {"perf", "--csv", "table.csv"},
     "--csv table.csv is the same file as --picture Koala.jpg",
     true,
     HardLinkATableToThePicture},
    {"PictureIsAReport",
     {"perf", "--picture", "stat1.txt"},
     "the report stat1.txt is the same file as --picture stat1.txt",
     true,
     CopyPictureToFirstReport},
    {"PictureIsTheLog",
     {"demo", "--output", "logs", "--picture", "logs/out.txt"},
     "the log logs/out.txt is the same file as --picture logs/out.txt",
     true,
     CopyPictureToALog},
    {"ReportIsALinkToThePicture",
     {"perf"},
     "the report stat2.txt is the same file as --picture Koala.jpg",
     true,
     LinkSecondReportToThePicture},
    {"CsvNameEmpty", {"perf", "--csv", ""}, "--csv: the name is empty"},
    {"OutputNameEmpty", {"demo", "--output", ""}, "--output: the name is empty"},
    {"CsvIsADanglingLink",
     {"perf", "--csv", "table.csv"},
     "--csv table.csv is a symbolic link to a file that does not exist",
     true,
     LinkATableToNothing},
    // register: its pictures, settings and outputs.
    {"RegisterWithoutMoving", {"register", "Koala.jpg"}, "FIXED and at least one MOVING picture are needed"},
    {"RegisterWithoutPictures", {"register"}, "FIXED and at least one MOVING picture are needed"},
    {"RegisterUnknownMotion", {"register", "--motion", "projective", "Koala.jpg", "Koala.jpg"}, "--motion"},
    {"RegisterLevelsInHex", {"register", "--levels", "0x2", "Koala.jpg", "Koala.jpg"}, "--levels"},
    {"RegisterLevelsTooMany", {"register", "--levels", "17", "Koala.jpg", "Koala.jpg"}, "--levels"},
    {"RegisterThreadsNegative", {"register", "--threads", "-1", "Koala.jpg", "Koala.jpg"}, "--threads"},
    {"RegisterMinQualityAboveOne", {"register", "--min-quality", "2", "Koala.jpg", "Koala.jpg"}, "--min-quality"},
    {"RegisterMinQualityNotANumber", {"register", "--min-quality", "nan", "Koala.jpg", "Koala.jpg"},
     "--min-quality"},
    {"RegisterRegionOfThreeNumbers", {"register", "--region", "1,2,3", "Koala.jpg", "Koala.jpg"}, "--region"},
    {"RegisterRegionEmpty", {"register", "--region", "1,2,0,4", "Koala.jpg", "Koala.jpg"}, "--region"},
    {"RegisterRegionNegative", {"register", "--region", "-1,2,3,4", "Koala.jpg", "Koala.jpg"}, "--region"},
    {"RegisterRegionOutsideFixed",
     {"register", "--region", "300,200,50,50", "Koala.jpg", "Koala.jpg"},
     "--region: the rectangle does not lie inside FIXED (320 x 240 pixels)"},
    {"RegisterRegionAndWeights",
     {"register", "--region", "0,0,9,9", "--weights", "Koala.jpg", "Koala.jpg", "Koala.jpg"},
     "--region"},
    {"RegisterCsvIsFixed",
     {"register", "--csv", "Koala.jpg", "Koala.jpg", "Koala.jpg"},
     "--csv Koala.jpg is the same file as FIXED Koala.jpg"},
    {"RegisterWarpedIsMoving",
     {"register", "--warped", ".", "Koala.jpg", "shot.png"},
     "--warped ./shot.png is the same file as MOVING shot.png",
     true,
     CopyPictureAsShot},
    {"RegisterOverlaysOfOneName",
     {"register", "--overlay", "o", "Koala.jpg", "a/shot.png", "b/shot.png"},
     "--overlay o/shot.png is the same file as --overlay o/shot.png"},
    {"RegisterWarpedAndOverlayOneDirectory",
     {"register", "--overlay", "o", "--warped", "o", "Koala.jpg", "shot.png"},
     "--overlay o/shot.png is the same file as --warped o/shot.png"},
    {"RegisterWarpedBelowAFile", {"register", "--warped", "Koala.jpg/w", "Koala.jpg", "Koala.jpg"}, "--warped"},
    {"RegisterOverlayBelowAFile",
     {"register", "--overlay", "Koala.jpg/o", "Koala.jpg", "Koala.jpg"},
     "--overlay: can't make the directory Koala.jpg/o"},
    {"RegisterCsvNameEmpty", {"register", "--csv", "", "Koala.jpg", "Koala.jpg"}, "--csv: the name is empty"},
};

class CUsageErrorTest : public ::testing::TestWithParam<CUsageCase>
{
};

// A usage error is one line on stderr naming what is wrong, exit status 2, and nothing
// run or written: a script can tell it from a run that failed.
TEST_P(CUsageErrorTest, IsOneLineAndStatusTwo)
{
    CScratchDirectory directory(GetParam().bWithPicture);
    // The set-up runs before the snapshot, so the links and copies it makes belong to the state
    // that must be unchanged afterwards.
    if (GetParam().pfnSetUp != NULL)
        GetParam().pfnSetUp(directory);
    const CDirectorySnapshot before = TakeSnapshot(directory.Path());
    const CProgramRun run = RunCommand(directory.Path(), GetParam().vecArguments, kTimeoutSeconds);
    // Status 2 is what separates a wrong command line from a run that failed, which
    // CRunFailureTest expects to end with 1. A wrong status stops the test here, since the output
    // would then mean something else.
    ASSERT_TRUE(ExitedWith(run, 2));
    EXPECT_EQ("", run.strStdout);
    const std::vector<std::string> vecLines = SplitLines(run.strStderr);
    // Asserted and not merely expected, because the next checks read vecLines[0], which does not
    // exist when stderr is empty.
    ASSERT_EQ(1u, vecLines.size()) << run.strStderr;
    // A position of 0 means that the line begins with the program's name. The check would not
    // accept the name further along in the line.
    EXPECT_EQ(0u, vecLines[0].find("regbench")) << vecLines[0];
    EXPECT_NE(std::string::npos, vecLines[0].find(GetParam().szNamed)) << vecLines[0];
    // Comparing whole snapshots catches reports, tables or directories made before the error was
    // noticed, as well as changes to the files that were there.
    EXPECT_EQ(before, TakeSnapshot(directory.Path()));
}

INSTANTIATE_TEST_SUITE_P(Arguments, CUsageErrorTest, ::testing::ValuesIn(kUsageCases), CaseName<CUsageCase>);

// ---- Help and version ----

const std::vector<std::vector<std::string>> kHelpCommands = {
    {"--help"}, {"demo", "--help"}, {"perf", "--help"}, {"check", "--help"}, {"sweep", "--help"},
    {"register", "--help"}};

// The README shows each help text as the program prints it.
TEST(CommandLineHelpTest, EveryHelpIsPrintedAndShownInTheReadme)
{
    // Without a picture in the directory, help also has to work where a run could not start.
    CScratchDirectory directory(false);
    const std::string strReadme = ReadFileText(ReadmePath());
    ASSERT_FALSE(strReadme.empty());
    for (const std::vector<std::string>& vecArguments : kHelpCommands)
    {
        // A lone "--help" belongs to the program itself; otherwise the first argument is the
        // subcommand, so {"perf", "--help"} gives "regbench perf". The result serves both the
        // usage line and the README's prompt line.
        const std::string strCommand = vecArguments.size() == 1 ? "regbench" : "regbench " + vecArguments[0];
        SCOPED_TRACE(strCommand + " --help");
        const CProgramRun run = RunCommand(directory.Path(), vecArguments, kTimeoutSeconds);
        ASSERT_TRUE(ExitedWith(run, 0));
        EXPECT_EQ("", run.strStderr);
        EXPECT_NE(std::string::npos, run.strStdout.find("Usage: " + strCommand + " ")) << run.strStdout;
        // The README must hold the prompt line followed directly by the complete output, line
        // breaks included. Any change to a help text, even in its spacing, therefore needs the
        // same change in the README.
        EXPECT_NE(std::string::npos, strReadme.find("$ " + strCommand + " --help\n" + run.strStdout))
            << "the README does not show, after \"$ " << strCommand << " --help\", what it prints:\n"
            << run.strStdout;
    }
}

// --version names the project's version and the vector kernels in use, which
// REGCORE_CPU may lower to portable and nothing else raises above the processor's best.
TEST(CommandLineHelpTest, VersionIsTheProjectVersionAndTheVectorKernels)
{
    struct Case
    {
        const char* szName;
        // Written as arguments of env: "-u REGCORE_CPU" removes the variable and
        // "REGCORE_CPU=avx3" sets it. For refused values the same text is also expected at the
        // start of the message on stderr.
        const char* szEnvironment;
        // Null for the highest tier available.
        const char* szTier;
        // A refused value does not stop the program: it still exits with 0, uses the best tier
        // available and says so in one line on stderr. An empty value is not refused and counts as
        // unset.
        bool bRefused;
    };
    const Case aCases[] = {
        {"unset", "-u REGCORE_CPU", nullptr, false},
        {"empty", "REGCORE_CPU=", nullptr, false},
        {"portable", "REGCORE_CPU=portable", "portable", false},
        {"no tier", "REGCORE_CPU=avx3", nullptr, true},
        {"upper case", "REGCORE_CPU=AVX2", nullptr, true},
    };
    // regex_match has to cover the whole output, so additional lines fail the test. Group 1 is the
    // tier in use and group 2 the list of available ones, which grows from portable upwards
    // without gaps.
    const std::regex version(std::string("regbench ") + REGBENCH_VERSION +
                             "\nvector kernels: ([a-z0-9]+) \\(available: (portable|portable avx2|portable avx2 "
                             "avx512)\\)\n");
    CScratchDirectory directory(false);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        // The environment part stays unquoted so that "-u REGCORE_CPU" is split into two words,
        // while the path is quoted because it may contain spaces.
        const std::string strProgram = std::string("env ") + c.szEnvironment + " " + ShellQuote(ExecutablePath());
        const CProgramRun run = RunCommand(directory.Path(), {"--version"}, kTimeoutSeconds, strProgram);
        ASSERT_TRUE(ExitedWith(run, 0));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(run.strStdout, match, version)) << run.strStdout;
        const std::string strAvailable = match[2];
        // The best tier is the last word of the list: "portable avx2" gives "avx2". With
        // "portable" alone rfind returns npos, and adding 1 wraps it to 0, so the whole string is
        // taken.
        const std::string strBest = strAvailable.substr(strAvailable.rfind(' ') + 1);
        EXPECT_EQ(c.szTier != nullptr ? std::string(c.szTier) : strBest, match[1].str());
        if (!c.bRefused)
        {
            EXPECT_EQ("", run.strStderr);
            continue;
        }
        // Counting line ends shows that the message is exactly one line, without repeats for each
        // use of the kernels.
        EXPECT_EQ(1u, CountOccurrences(run.strStderr, "\n")) << run.strStderr;
        EXPECT_EQ(0u, run.strStderr.find(std::string("regcore: ") + c.szEnvironment)) << run.strStderr;
        EXPECT_NE(std::string::npos, run.strStderr.find("running " + strBest + " (available: " + strAvailable + ")"))
            << run.strStderr;
    }
}

// ---- Reproducible runs ----

// Five console lines per experiment; the CSV row of each experiment, printed as the
// console prints its numbers, must give them back.
::testing::AssertionResult CsvMatchesConsole(const std::string& strCsvPath, const std::string& strStdout)
{
    // The rows are turned into the text the console should have shown, not the other way round,
    // because the console rounds to fewer digits. Rows and console blocks are matched by order
    // alone: row i belongs to lines i * 5 to i * 5 + 4.
    const std::vector<std::string> vecLines = SplitLines(strStdout);
    const std::vector<std::vector<std::string>> vecRows = CsvRows(strCsvPath, kCsvColumns);
    // This also keeps the indexing below in range: 3 rows need exactly 15 lines. An empty table
    // passes only together with an empty console, so callers check the number of rows separately
    // where it matters.
    if (vecLines.size() != vecRows.size() * 5)
        return ::testing::AssertionFailure() << vecLines.size() << " console lines for " << vecRows.size()
                                             << " rows";
    for (size_t i = 0; i < vecRows.size(); i++)
    {
        const std::vector<std::string>& vecRow = vecRows[i];
        // Fields up to index 10 are read below, so a row of another length has to be reported
        // before it is used.
        if (vecRow.size() != (size_t)kCsvColumns)
            return ::testing::AssertionFailure() << "row " << i << " has " << vecRow.size() << " fields";
        // Reads a field at float precision, so that the formatting starts from a float value as
        // parsed from the table; the conversion to double is exact. With %0.5g a field of 2.345678
        // is expected as 2.3457. The time is read as a double instead.
        auto f = [&vecRow](int n) { return (double)std::strtof(vecRow[n].c_str(), NULL); };
        char szExpected[5][256];
        std::snprintf(szExpected[0], 256, "Image registration experiment %s.", vecRow[1].c_str());
        std::snprintf(szExpected[1], 256, "Control point match accuracy = %0.5g", f(8));
        std::snprintf(szExpected[2], 256, "True parameters: RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g", f(2),
                      f(3), f(4));
        std::snprintf(szExpected[3], 256, "Estimated parameters: RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g",
                      f(5), f(6), f(7));
        std::snprintf(szExpected[4], 256, "Time = %0.3g sec.", std::strtod(vecRow[10].c_str(), NULL));
        // The pass and the iterations, columns 0 and 9, do not appear on the console and so are
        // not checked here. The message quotes both texts because a mismatch is often only in the
        // last digit.
        for (int k = 0; k < 5; k++)
        {
            if (vecLines[i * 5 + k] != szExpected[k])
                return ::testing::AssertionFailure() << "row " << i << " gives \"" << szExpected[k]
                                                     << "\", the console \"" << vecLines[i * 5 + k] << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

// With the defaults and the reference seed the performance test gives the recorded
// results: both reports, and every experiment in the CSV table, whose rows are the
// console's experiments. A second run gives the same again.
TEST(CommandLineRunTest, PerfWithTheReferenceSeedReproducesTheRecordedResults)
{
    CScratchDirectory directory;
    std::vector<std::string> vecFirstReports;
    // Both runs share the scratch directory but write under different names, so the listing at the
    // end can show that neither left anything besides its own files.
    for (int nRun = 0; nRun < 2; nRun++)
    {
        SCOPED_TRACE("run " + std::to_string(nRun + 1));
        // Neither reports nor the directory below it exists at first, so the program has to create
        // both levels for --output.
        const std::string strOutput = "reports/run" + std::to_string(nRun);
        const std::string strCsv = "results" + std::to_string(nRun) + ".csv";
        const CProgramRun run = RunCommand(
            directory.Path(),
            {"perf", "--seed", kReferenceSeed, "--no-windows", "--output", strOutput, "--csv", strCsv},
            kTimeoutSeconds);
        ASSERT_TRUE(ExitedWith(run, 0));
        // Without a terminal no progress; without windows no word of a display.
        EXPECT_EQ("", run.strStderr);
        for (const char* szReport : kReportNames)
        {
            const std::vector<std::string> vecReport = ReadLines(directory.File(strOutput + "/" + szReport));
            // Checked on the full report, since the cut version would not reveal that one of the
            // machine-dependent lines is missing or has become two.
            EXPECT_EQ(18u, vecReport.size()) << szReport;
            EXPECT_EQ(ReadLines(Reference(szReport)), WithoutTimeSeries(vecReport)) << szReport;
        }
        const std::vector<std::string> vecCsv = ReadLines(directory.File(strCsv));
        ASSERT_FALSE(vecCsv.empty());
        EXPECT_EQ(kCsvHeader, vecCsv[0]);
        // The fields are compared as text, so the number of digits written is part of what must be
        // reproduced. CsvRows drops the header, hence the separate check above.
        EXPECT_EQ(CsvRows(Reference("experiments.csv"), kDeterministicColumns),
                  CsvRows(directory.File(strCsv), kDeterministicColumns));
        EXPECT_TRUE(CsvMatchesConsole(directory.File(strCsv), run.strStdout));
    }
    // An exact set of all entries: a missing file, a leftover temporary file or a report written
    // to the working directory fails it alike.
    EXPECT_EQ((std::set<std::string>{"Koala.jpg", "reports", "reports/run0", "reports/run0/stat1.txt",
                                     "reports/run0/stat2.txt", "reports/run1", "reports/run1/stat1.txt",
                                     "reports/run1/stat2.txt", "results0.csv", "results1.csv"}),
              Entries(directory.Path()));
}

// The demo with the reference seed prints and logs what the recorded demo did, twice.
TEST(CommandLineRunTest, DemoWithTheReferenceSeedReproducesTheRecordedRun)
{
    CScratchDirectory directory;
    // Both runs use the same logs directory. As the log is compared in full, the second run must
    // replace the first one's log and not append to it.
    for (int nRun = 0; nRun < 2; nRun++)
    {
        SCOPED_TRACE("run " + std::to_string(nRun + 1));
        const CProgramRun run =
            RunCommand(directory.Path(), {"demo", "--seed", kReferenceSeed, "--no-windows", "--output", "logs"},
                       kTimeoutSeconds);
        ASSERT_TRUE(ExitedWith(run, 0));
        EXPECT_EQ(ReadFileText(Reference("demo-console.txt")), run.strStdout);
        EXPECT_EQ(ReadFileText(Reference("out.txt")), ReadFileText(directory.File("logs/out.txt")));
        EXPECT_EQ("", run.strStderr);
    }
    // With --output the log goes to that directory only; a second copy in the working directory
    // would be found here.
    EXPECT_FALSE(FileExists(directory.File("out.txt")));
}

// Small seeds, which the clock never gives, draw a first motion of the usual size, each
// its own: the generator's first angle was once the seed times about 1e-9 degrees.
TEST(CommandLineRunTest, SmallSeedsGiveAFirstMotionOfNormalSize)
{
    CScratchDirectory directory;
    // Holds the angles as the table's text. A set drops duplicates, so its size tells whether the
    // seeds gave different motions.
    std::set<std::string> setAngles;
    for (const char* szSeed : {"0", "1", "2", "1000"})
    {
        SCOPED_TRACE(std::string("seed ") + szSeed);
        // One experiment in one pass gives a single row with the first draw after seeding. Each
        // seed writes first.csv anew, so the check for one row also fails if the table were
        // appended to.
        const CProgramRun run = RunCommand(directory.Path(),
                                           {"perf", "--seed", szSeed, "--experiments", "1", "--steps", "1",
                                            "--no-windows", "--csv", "first.csv"},
                                           kTimeoutSeconds);
        ASSERT_TRUE(ExitedWith(run, 0));
        const std::vector<std::vector<std::string>> vecRows = CsvRows(directory.File("first.csv"), kCsvColumns);
        ASSERT_EQ(1u, vecRows.size());
        // The angle's deviation is 3 degrees.
        const double dAngle = std::fabs(std::strtod(vecRows[0][2].c_str(), NULL));
        // The bounds are a tenth of the 3 degree deviation and three times it. An angle of seed
        // times 1e-9 degrees would be 0.000001 even for seed 1000, far below the lower one. The
        // draws are fixed by the seeds, so the test cannot fail by chance.
        EXPECT_GT(dAngle, 0.3) << vecRows[0][2];
        EXPECT_LT(dAngle, 9) << vecRows[0][2];
        setAngles.insert(vecRows[0][2]);
    }
    EXPECT_EQ(4u, setAngles.size());
}

// Without --no-windows the demo makes its windows, offscreen where no display exists,
// which the program says on stderr; the console and the log are the same either way.
TEST(CommandLineRunTest, WindowsAreMadeUnlessNoWindowsIsGiven)
{
    CScratchDirectory directory;
    // Neither --no-windows nor --output is given, so the log lands in the working directory. The
    // message expected on stderr presumes an environment without a display.
    const CProgramRun run = RunCommand(directory.Path(), {"demo", "--seed", kReferenceSeed}, kTimeoutSeconds);
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_NE(std::string::npos, run.strStderr.find("windows are not shown")) << run.strStderr;
    EXPECT_EQ(ReadFileText(Reference("demo-console.txt")), run.strStdout);
    EXPECT_EQ(ReadFileText(Reference("out.txt")), ReadFileText(directory.File("out.txt")));
}

// --picture names the picture of every mode: the default picture under another name,
// elsewhere, with none in the working directory, gives the recorded results.
TEST(CommandLineRunTest, PictureOptionNamesThePictureOfEveryMode)
{
    // There is no Koala.jpg here, so a mode that ignored --picture and fell back to the default
    // would fail.
    CScratchDirectory directory(false);
    fs::create_directory(directory.File("pictures"));
    fs::copy_file(PicturePath(), directory.File("pictures/chelsea.jpg"));
    const std::string strPicture = "pictures/chelsea.jpg";

    const CProgramRun check = RunCommand(directory.Path(), {"check", "--picture", strPicture}, kTimeoutSeconds);
    ASSERT_TRUE(ExitedWith(check, 0));
    // The comparison is with the whole of stdout, so a successful check prints its end text and
    // nothing before it.
    EXPECT_EQ(kCorrectnessEnd, check.strStdout);

    const CProgramRun demo = RunCommand(
        directory.Path(), {"demo", "--picture", strPicture, "--seed", kReferenceSeed, "--no-windows"}, kTimeoutSeconds);
    ASSERT_TRUE(ExitedWith(demo, 0));
    EXPECT_EQ(ReadFileText(Reference("demo-console.txt")), demo.strStdout);

    const CProgramRun perf = RunCommand(directory.Path(),
                                        {"perf", "--picture", strPicture, "--seed", kReferenceSeed, "--no-windows",
                                         "--experiments", "3", "--csv", "results.csv"},
                                        kTimeoutSeconds);
    ASSERT_TRUE(ExitedWith(perf, 0));
    // The run does 3 experiments in each pass, while the recorded table holds more, so rows are
    // looked up by key and not by position. A key without a recorded row makes at() throw, which
    // fails the test.
    const auto reference = ReferenceRows();
    for (const std::vector<std::string>& vecRow : CsvRows(directory.File("results.csv"), kDeterministicColumns))
        EXPECT_EQ(reference.at({std::stoi(vecRow[0]), std::stoi(vecRow[1])}), vecRow);
}

// ---- What each option of perf does ----

struct CPerfCase
{
    const char* szName;
    std::vector<std::string> vecArguments;
    // In the order in which the table lists them. A pass left out of it must not leave a report
    // either.
    std::vector<int> vecPasses;
    // Per pass, not in total: with two passes the table has twice as many rows.
    int nExperiments;
    // The motions against the reference's: normal draws scaled by their deviation, so a
    // power of two scales them exactly, and a deviation of 0 makes them 0.
    double dAngleScale;
    // Applies to both offsets, x and y.
    double dShiftScale;
};

void PrintTo(const CPerfCase& perfCase, std::ostream* pStream)
{
    *pStream << perfCase.szName;
}

// The scales are the given deviation divided by the default: --sigma-angle 6 against 3 degrees
// gives 2, and --sigma-shift 2.5 with its scale of 0.5 corresponds to a default of 5. "010" must
// mean 10 experiments; read as octal it would give 8 and fail the row count.
const CPerfCase kPerfCases[] = {
    {"FewerExperimentsAreTheFirstOnes", {"--experiments", "10"}, {1, 2}, 10, 1, 1},
    {"LeadingZerosAreDecimal", {"--experiments", "010", "--steps", "1"}, {1}, 10, 1, 1},
    {"StepsOneRunsOnlyPassOne", {"--steps", "1", "--experiments", "20"}, {1}, 20, 1, 1},
    {"StepsTwoRunsOnlyPassTwo", {"--steps", "2", "--experiments", "20"}, {2}, 20, 1, 1},
    {"StepsBoth", {"--steps", "both", "--experiments", "5"}, {1, 2}, 5, 1, 1},
    {"SigmaAngleScalesTheAngles", {"--sigma-angle", "6", "--experiments", "10", "--steps", "1"}, {1}, 10, 2, 1},
    {"SigmaShiftScalesTheOffsets", {"--sigma-shift", "2.5", "--experiments", "10", "--steps", "1"}, {1}, 10, 1, 0.5},
    {"ZeroSigmasGiveNoMotion", {"--sigma-angle", "0", "--sigma-shift", "0", "--experiments", "4"}, {1, 2}, 4, 0, 0},
};

class CPerfOptionTest : public ::testing::TestWithParam<CPerfCase>
{
};

// Runs perf with the reference seed plus the case's options and derives the expected table from
// the recorded one. This rests on the draws depending on the seed alone: fewer experiments must be
// the first recorded ones, and a single pass must see the same motions as in a run of both.
TEST_P(CPerfOptionTest, ChangesTheRunAsItSays)
{
    const CPerfCase& perfCase = GetParam();
    CScratchDirectory directory;
    std::vector<std::string> vecArguments{"perf", "--seed", kReferenceSeed, "--no-windows", "--csv", "results.csv"};
    vecArguments.insert(vecArguments.end(), perfCase.vecArguments.begin(), perfCase.vecArguments.end());
    const CProgramRun run = RunCommand(directory.Path(), vecArguments, kTimeoutSeconds);
    ASSERT_TRUE(ExitedWith(run, 0));
    EXPECT_TRUE(CsvMatchesConsole(directory.File("results.csv"), run.strStdout));

    const auto reference = ReferenceRows();
    const std::vector<std::vector<std::string>> vecRows = CsvRows(directory.File("results.csv"), kDeterministicColumns);
    // Ends the test on a wrong count, since the loops below index the rows without further checks.
    // Two passes of 10 experiments must give 20 rows.
    ASSERT_EQ(perfCase.vecPasses.size() * perfCase.nExperiments, vecRows.size());
    // Runs on across the passes while j starts again in each: with 10 experiments per pass,
    // experiment 0 of pass 2 is row 10.
    size_t i = 0;
    for (int nPass : perfCase.vecPasses)
    {
        for (int j = 0; j < perfCase.nExperiments; j++, i++)
        {
            const std::vector<std::string>& vecRow = vecRows[i];
            const std::vector<std::string>& vecReference = reference.at({nPass, j});
            SCOPED_TRACE("pass " + std::to_string(nPass) + ", experiment " + std::to_string(j));
            EXPECT_EQ(std::to_string(nPass), vecRow[0]);
            EXPECT_EQ(std::to_string(j), vecRow[1]);
            // With unchanged motions all ten columns must equal the recording. Once the motions
            // are scaled, the estimates, accuracy and iterations have no recorded counterpart, so
            // only the true parameters are checked.
            if (perfCase.dAngleScale == 1 && perfCase.dShiftScale == 1)
            {
                EXPECT_EQ(vecReference, vecRow);
                continue;
            }
            const double vecScales[3] = {perfCase.dAngleScale, perfCase.dShiftScale, perfCase.dShiftScale};
            for (int k = 0; k < 3; k++)
            {
                // The product is rounded to float before comparing, as the table's value is read
                // as one. A recorded angle of 1.5 with scale 2 must give exactly 3. With scale 0 a
                // negative value becomes -0, which compares equal to 0.
                EXPECT_EQ((float)(vecScales[k] * std::strtof(vecReference[2 + k].c_str(), NULL)),
                          std::strtof(vecRow[2 + k].c_str(), NULL))
                    << "true parameter " << k;
            }
        }
    }
    // Goes over both passes and not just those that ran, so that a report written for a skipped
    // pass is noticed too.
    for (int nPass = 1; nPass <= 2; nPass++)
    {
        const std::string strReport = directory.File(kReportNames[nPass - 1]);
        const bool bRun = std::find(perfCase.vecPasses.begin(), perfCase.vecPasses.end(), nPass) !=
                          perfCase.vecPasses.end();
        ASSERT_EQ(bRun, FileExists(strReport)) << kReportNames[nPass - 1];
        if (bRun)
        {
            CReport report;
            ASSERT_TRUE(ParseReport(strReport, report));
            // Every series in the report must be built from all the experiments of its pass and no
            // others.
            for (const CSeriesSummary& series : report)
                EXPECT_EQ(perfCase.nExperiments, series.dN);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Options, CPerfOptionTest, ::testing::ValuesIn(kPerfCases), CaseName<CPerfCase>);

// ---- Runs that cannot be done ----

struct CFailureCase
{
    const char* szName;
    std::vector<std::string> vecArguments;
    // Called without a test for NULL, unlike its counterpart in CUsageCase; cases that need no
    // set-up pass MakeNothing.
    void (*pfnSetUp)(const CScratchDirectory& directory);
    // What stdout ends with.
    const char* szStdoutEnd;
    // Entries that must not exist afterwards.
    std::vector<std::string> vecAbsent;
    // Standard output goes to /dev/full, where every write fails; stderr must then be szStderr.
    bool bStdoutFull = false;
    // NULL leaves stderr unchecked; any other text must match it completely.
    const char* szStderr = NULL;
};

// The program with its standard output on /dev/full.
std::string WithStdoutFull()
{
    // The quoted program path becomes $0 of the inner shell, and the arguments that follow become
    // "$@", which keeps each one whole even if it is empty or contains spaces. exec puts the
    // program in the shell's place, so the exit status seen by the test is the program's own.
    return "sh -c 'exec \"$0\" \"$@\" > /dev/full' " + ShellQuote(ExecutablePath());
}

void PrintTo(const CFailureCase& failureCase, std::ostream* pStream)
{
    *pStream << failureCase.szName;
}

// Replaces the scratch picture with text. The file exists, so this is no usage error with status 2
// as for a missing picture; it fails only when the picture is decoded.
void MakeTextPicture(const CScratchDirectory& directory)
{
    WriteFileText(directory.File("Koala.jpg"), "not a picture\n");
}

// The expected message gives 8000 x 7000, which is 56000000 pixels and so above the limit of
// 50000000. The PNG is stored under the default picture's .jpg name.
void MakeHugePicture(const CScratchDirectory& directory)
{
    MakeForgedPng(directory.File("Koala.jpg"));
}

// A directory cannot be opened as a file for writing. Blocking the second report and not the first
// shows whether the first is left behind when the run is given up.
void MakeSecondReportADirectory(const CScratchDirectory& directory)
{
    fs::create_directory(directory.File("stat2.txt"));
}

// Opening a FIFO for writing normally waits until someone reads from it, and nobody does here, so
// a careless open would hang until the time limit. The assertion only leaves this helper, which is
// why the caller wraps the call in ASSERT_NO_FATAL_FAILURE.
void MakeCsvAFifo(const CScratchDirectory& directory)
{
    ASSERT_EQ(0, mkfifo(directory.File("results.csv").c_str(), 0644));
}

// The same obstacle for the demo, under the name its log has when no --output is given.
void MakeLogAFifo(const CScratchDirectory& directory)
{
    ASSERT_EQ(0, mkfifo(directory.File("out.txt").c_str(), 0644));
}

void MakeNothing(const CScratchDirectory&) {}

const std::string kCannotOpen = " can't be opened for writing.\n";

// The fifth field lists only what the run itself must not leave: results.csv is missing from it in
// the FIFO case, because the set-up made that entry. The cases on a full device stay small, with 2
// experiments or 1 trial, since the failure shows only when output is written.
const CFailureCase kFailureCases[] = {
    {"PerfPictureUnreadable",
     {"perf", "--no-windows", "--csv", "results.csv"},
     MakeTextPicture,
     "Error loading image Koala.jpg.\n",
     {"stat1.txt", "stat2.txt", "results.csv"}},
    {"DemoPictureUnreadable", {"demo", "--no-windows"}, MakeTextPicture, "Error creating test images.\n", {}},
    // The loader's line in place of the two picture checks' assertion lines.
    {"CheckPictureUnreadable",
     {"check"},
     MakeTextPicture,
     "Error loading image Koala.jpg.\nCorrectness test has finished.\n",
     {}},
    {"CheckPictureTooLarge",
     {"check"},
     MakeHugePicture,
     "Error: image Koala.jpg has 8000 x 7000 pixels, more than the 50000000 the program takes.\n"
     "Correctness test has finished.\n",
     {}},
    // Found before the run spends its time.
    {"ReportNameIsADirectory",
     {"perf", "--no-windows", "--csv", "results.csv"},
     MakeSecondReportADirectory,
     "Error: file stat2.txt can't be opened for writing.\n",
     {"stat1.txt", "results.csv"}},
    {"CsvInAMissingDirectory",
     {"perf", "--no-windows", "--csv", "tables/results.csv"},
     MakeNothing,
     "Error: file tables/results.csv can't be opened for writing.\n",
     {"stat1.txt", "stat2.txt", "tables"}},
    {"CsvIsAFifo",
     {"perf", "--no-windows", "--csv", "results.csv"},
     MakeCsvAFifo,
     "Error: file results.csv can't be opened for writing.\n",
     {"stat1.txt", "stat2.txt"}},
    {"LogIsAFifo", {"demo", "--no-windows"}, MakeLogAFifo, "Error: file out.txt can't be opened for writing.\n", {}},
    // What a script reads from standard output is lost: the run cannot count as done.
    {"PerfStdoutFull",
     {"perf", "--no-windows", "--experiments", "2"},
     MakeNothing,
     "",
     {},
     true,
     "regbench perf: cannot write standard output\n"},
    {"SweepStdoutFull",
     {"sweep", "--shifts", "2", "--trials", "1", "--methods", "register"},
     MakeNothing,
     "",
     {},
     true,
     "regbench sweep: cannot write standard output\n"},
    {"HelpStdoutFull",
     {"--help"},
     MakeNothing,
     "",
     {},
     true,
     "regbench: cannot write standard output: No space left on device\n"},
};

class CRunFailureTest : public ::testing::TestWithParam<CFailureCase>
{
};

// A run that cannot be done says why in the program's words and exits with 1, without
// hanging on a FIFO and without leaving a file it could not complete.
TEST_P(CRunFailureTest, SaysWhyAndExitsWithOne)
{
    const CFailureCase& failureCase = GetParam();
    CScratchDirectory directory;
    // Without this wrapper a failed assertion in the set-up would be recorded, but the test would
    // go on and run the program in a directory that is not prepared.
    ASSERT_NO_FATAL_FAILURE(failureCase.pfnSetUp(directory));
    const CProgramRun run = RunCommand(directory.Path(), failureCase.vecArguments, kTimeoutSeconds,
                                       failureCase.bStdoutFull ? WithStdoutFull() : "");
    // Status 1 also proves that the run ended by itself: a program stuck on a FIFO would be ended
    // by the time limit and not report this status.
    ASSERT_TRUE(ExitedWith(run, 1));
    if (failureCase.szStderr != NULL)
    {
        EXPECT_EQ(failureCase.szStderr, run.strStderr);
    }
    const std::string strEnd = failureCase.szStdoutEnd;
    // Only the end is compared, because a run may print other results before it fails. The message
    // is cut to 2000 characters to stay readable.
    EXPECT_TRUE(EndsWith(run.strStdout, strEnd)) << run.strStdout.substr(0, 2000);
    for (const std::string& strAbsent : failureCase.vecAbsent)
        EXPECT_FALSE(FileExists(directory.File(strAbsent))) << strAbsent;
    // Looks at the first character of each path, so it finds hidden entries placed directly in the
    // scratch directory, where these cases write their output.
    for (const std::string& strEntry : Entries(directory.Path()))
        EXPECT_NE('.', strEntry[0]) << "a temporary file is left: " << strEntry;
}

INSTANTIATE_TEST_SUITE_P(Runs, CRunFailureTest, ::testing::ValuesIn(kFailureCases), CaseName<CFailureCase>);

// ---- Progress ----

// On a terminal (a pseudo-terminal made by script(1)) perf shows its progress on
// stderr, per pass; the test above shows that it shows none without a terminal.
TEST(CommandLineProgressTest, ShownOnATerminal)
{
    // Tries script on the command true first. Its -e option hands on the command's exit status, so
    // anything but 0 means that no pseudo-terminal can be had, and the test is skipped instead of
    // blaming the program.
    if (std::system("script -qec true /dev/null < /dev/null > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "script (util-linux) is missing or cannot open a pseudo-terminal here: no terminal to "
                        "run the program on";
    CScratchDirectory directory;
    // Only stderr reaches the terminal; stdout goes to a file.
    const std::string strCommand = "cd '" + directory.Path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 " +
                                   "script -qec \"'" + ExecutablePath() +
                                   "' perf --no-windows --experiments 3 > console.txt\" /dev/null < /dev/null > " +
                                   "terminal.txt 2>&1";
    // The redirection to console.txt stands inside the command given to script, so it takes only
    // perf's stdout off the pseudo-terminal. The one outside collects what script shows, which is
    // then perf's stderr. With -e a failure of perf also reaches this check.
    ASSERT_EQ(0, std::system(strCommand.c_str())) << ReadFileText(directory.File("terminal.txt"));
    const std::string strTerminal = ReadFileText(directory.File("terminal.txt"));
    // Each pass's first count and its last, which ends its line; those between are shown
    // at most four times a second, and the rate and times depend on the machine.
    const std::string strTimes = ", ([0-9]+\\.[0-9]|-)/s, [0-9]+ s elapsed, [0-9]+ s remaining *";
    // Each update begins with a carriage return to overwrite the one before, and the terminal
    // turns the final line end into "\r\n". The spaces allowed at the end leave room for padding
    // over a longer earlier text. Count 2 is not asked for, as a fast run may never show it.
    for (const std::string& strLine : {"\rpass 1: 1 of 3 experiments" + strTimes + "\r",
                                      "\rpass 1: 3 of 3 experiments" + strTimes + "\r\n",
                                      "\rpass 2: 1 of 3 experiments" + strTimes + "\r",
                                      "\rpass 2: 3 of 3 experiments" + strTimes + "\r\n"})
        EXPECT_TRUE(std::regex_search(strTerminal, std::regex(strLine))) << "no \"" << strLine << "\" in:\n"
                                                                         << strTerminal;
    // 2 passes of 3 experiments with 5 lines each make 30. Progress text that strayed into stdout
    // would change the count.
    EXPECT_EQ(30u, SplitLines(ReadFileText(directory.File("console.txt"))).size());
}
}
