// regbench sweep as its users run it: the built program in a scratch directory, its
// usage errors, its files, shards run with GNU parallel and the Slurm script's steps.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "MethodCatalog.h"
#include "TestSupport.h"

namespace
{
// The separator goes before a name only once something has been joined, so none leads or trails.
// The help test joins with a bare comma, the unknown-method message with a comma and a space.
std::string JoinedMethodNames(const std::string& strSeparator)
{
    std::string strJoined;
    for (const std::string& strName : MethodNames())
        strJoined += (strJoined.empty() ? "" : strSeparator) + strName;
    return strJoined;
}

// The small sweep of these tests: two shifts, three trials, every method.
const std::vector<std::string> kSmallSweep = {"sweep", "--shifts", "2,4", "--trials", "3", "--seed", "5"};
// Two shifts times three trials times the methods, so it has to change together with kSmallSweep;
// five methods would give 30 rows. The value is for one picture and is computed before main runs.
const size_t kRows = 2 * 3 * MethodNames().size();
const char* const kHeader = "picture,shift,trial,method,true_angle,true_offx,true_offy,est_angle,est_offx,est_offy,"
                            "error,success,iterations,time_s,end,distortion";

struct CRun
{
    // Stays -1 when the fork or the wait fails or the child ends by a signal, a value that no test
    // expects.
    int nExitCode = -1;
    std::string strStdout;
    std::string strStderr;
};

// Runs vecArgs (the first one found on PATH) in strDirectory with the extra
// environment entries, no display, no input, and a time limit.
CRun RunArgv(const std::string& strDirectory, const std::vector<std::string>& vecArgs,
         const std::vector<std::string>& vecEnvironment = {})
{
    // The captured output gets a directory of its own, so the two files do not turn up among those
    // of the program under test.
    CScratchDirectory io(false);
    // timeout sends TERM after 300 seconds and KILL five seconds later. It passes on the command's
    // own exit status, but ends with 124 when TERM stopped the command, so a hang fails the status
    // checks.
    std::vector<std::string> vecCommand = {"timeout", "-k", "5", "300"};
    vecCommand.insert(vecCommand.end(), vecArgs.begin(), vecArgs.end());
    const pid_t nPid = fork();
    // The child leaves through execvp or _exit only. A plain exit or return would run the test
    // program's exit handlers and flush its copied buffers a second time.
    if (nPid == 0)
    {
        const int nIn = open("/dev/null", O_RDONLY);
        const int nOut = open(io.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nErr = open(io.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (nIn < 0 || nOut < 0 || nErr < 0 || dup2(nIn, 0) < 0 || dup2(nOut, 1) < 0 || dup2(nErr, 2) < 0 ||
            chdir(strDirectory.c_str()) != 0)
            _exit(127);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const std::string& strEntry : vecEnvironment)
        {
            // The split is at the first equals sign, so a value may hold more of them. An entry
            // such as "SWEEP_TASKS=" sets the variable to an empty text; it does not remove it.
            const size_t nEquals = strEntry.find('=');
            setenv(strEntry.substr(0, nEquals).c_str(), strEntry.substr(nEquals + 1).c_str(), 1);
        }
        // execvp wants an array of char pointers that ends in NULL. The pointers lead into
        // vecCommand's strings, which must therefore not change from here on.
        std::vector<char*> vecArgv;
        for (std::string& strArg : vecCommand)
            vecArgv.push_back(&strArg[0]);
        vecArgv.push_back(NULL);
        // The search uses the PATH set by the loop above, and timeout then searches the same PATH
        // for the command. A test that replaces PATH must therefore keep timeout on it.
        execvp(vecArgv[0], vecArgv.data());
        _exit(127);
    }
    CRun run;
    int nStatus = 0;
    if (nPid > 0 && waitpid(nPid, &nStatus, 0) == nPid && WIFEXITED(nStatus))
        run.nExitCode = WEXITSTATUS(nStatus);
    // Read only after waitpid, when the program has written its output. If the child could not be
    // set up, the exit code 127 tells of it.
    run.strStdout = ReadFileText(io.File("stdout"));
    run.strStderr = ReadFileText(io.File("stderr"));
    return run;
}

// Only the program's path is put in front; callers pass the word "sweep" themselves. A test that
// needs extra environment entries has to call RunArgv and add the path on its own.
CRun RunSweep(const std::string& strDirectory, std::vector<std::string> vecArgs)
{
    vecArgs.insert(vecArgs.begin(), ExecutablePath());
    return RunArgv(strDirectory, vecArgs);
}

// vecArgs is a copy, so shared lists such as kSmallSweep stay as they are and calls can be nested.
std::vector<std::string> With(std::vector<std::string> vecArgs, const std::vector<std::string>& vecMore)
{
    vecArgs.insert(vecArgs.end(), vecMore.begin(), vecMore.end());
    return vecArgs;
}

// The rows of a CSV without their last field, the processor time.
std::vector<std::string> RowsWithoutTime(const std::vector<std::string>& vecLines)
{
    std::vector<std::string> vecRows;
    for (size_t i = 1; i < vecLines.size(); i++)
    {
        // time_s comes before the end and the distortion, whose texts hold no comma.
        const size_t nEnd = vecLines[i].rfind(',', vecLines[i].rfind(',') - 1);
        // nEnd is the comma before the end field and nTime the one before time_s. A row ending in
        // ",7,0.031,done,none" comes back as ",7,done,none". The loop starts at 1 to leave out the
        // header.
        const size_t nTime = vecLines[i].rfind(',', nEnd - 1);
        vecRows.push_back(vecLines[i].substr(0, nTime) + vecLines[i].substr(nEnd));
    }
    return vecRows;
}

// Lets two lists be compared whatever their order, while a row that is lost or doubled still makes
// them differ.
std::vector<std::string> Sorted(std::vector<std::string> vecLines)
{
    std::sort(vecLines.begin(), vecLines.end());
    return vecLines;
}

// A failed ASSERT here leaves only this helper, not the test that called it, so the remaining
// plots go unchecked but the test runs on and is marked as failed.
void ExpectPlots(const std::string& strDir)
{
    for (const char* szFile : {"sweep-success.png", "sweep-error.png", "sweep-time.png"})
    {
        const cv::Mat matPlot = cv::imread(strDir + "/" + szFile);
        ASSERT_FALSE(matPlot.empty()) << szFile;
        EXPECT_EQ(matPlot.size(), cv::Size(640, 400)) << szFile;
    }
}

// The method list comes from the catalog, so a new method has to show up in the help without a
// change here.
TEST(SweepCommandTest, HelpNamesEveryOptionAndMethod)
{
    CScratchDirectory dir;
    const CRun run = RunSweep(dir.Path(), {"sweep", "--help"});
    EXPECT_EQ(run.nExitCode, 0) << run.strStderr;
    for (const std::string& strText :
         {std::string("--picture PATH"), std::string("--shifts LIST"), std::string("=2,4,6,8,10,12,15,20,25,30"),
          std::string("--trials N"), std::string("=40"), std::string("--seed N"), std::string("--methods LIST"),
          JoinedMethodNames(","), std::string("--threads N"), std::string("--shard K/N"), std::string("--merge FILE"),
          std::string("--csv FILE"), std::string("--plot DIR")})
        EXPECT_NE(run.strStdout.find(strText), std::string::npos) << strText << "\n" << run.strStdout;
}

// Each case adds only the faulty options to "sweep". The rest are defaults, among them the picture
// Koala.jpg, which the scratch directory already holds.
TEST(SweepCommandTest, BadArgumentsAreUsageErrorsWithOneLine)
{
    CScratchDirectory dir;
    WriteFileText(dir.File("text.jpg"), "not a picture");
    // A PNG whose header chunk claims 100000 x 100000 pixels.
    const unsigned char kHugePng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0,    0, 13, 'I', 'H', 'D', 'R',
                                      0,    1,   0x86, 0xa0, 0,   1,    0x86, 0xa0, 8,    2,    0, 0,  0};
    // The size is given because the bytes contain zeros, at which a C string would end. The four
    // bytes 0, 1, 0x86, 0xa0 make 65536 + 34304 + 160 = 100000. The file stops after the header's
    // 13 data bytes, so the size must be judged before pixels are decoded.
    WriteFileText(dir.File("huge.png"), std::string((const char*)kHugePng, sizeof kHugePng));
    // A real file, so that the case naming it for both --merge and --csv compares two names of
    // something that exists.
    WriteFileText(dir.File("shard.csv"), std::string(kHeader) + "\n");
    std::filesystem::create_symlink("nowhere/sweep.csv", dir.File("dangling.csv"));
    // A second name for the default picture. The case with picture.csv passes only if files are
    // compared by what the names lead to, not by their spelling.
    std::filesystem::create_symlink("Koala.jpg", dir.File("picture.csv"));
    struct
    {
        std::vector<std::string> vecArgs;
        // A fragment of the message, searched for anywhere in the line. It can leave out the end,
        // as the one for huge.png does before the pixel limit.
        std::string strError;
    } cases[] = {
        {{"--methods", "register,bogus"}, "unknown method 'bogus' (known: " + JoinedMethodNames(", ") + ")"},
        {{"--shifts", ""}, "the shift list is empty"},
        {{"--shifts", "2,x"}, "shift x is not a length"},
        {{"--shifts", "-2"}, "shift -2 is not a length"},
        {{"--shifts", "2,4,2.0"}, "a shift is listed twice"},
        {{"--shard", "3/2"}, "--shard: 3/2 is not K/N with 1 <= K <= N"},
        {{"--shard", "0/2"}, "--shard: 0/2 is not K/N"},
        {{"--shard", "1/0"}, "--shard: 1/0 is not K/N"},
        {{"--shard", "2"}, "--shard: 2 is not K/N"},
        {{"--picture", "missing.jpg"}, "--picture: cannot read the picture missing.jpg"},
        {{"--picture", "text.jpg"}, "--picture: cannot read the picture text.jpg"},
        {{"--picture", "huge.png"}, "--picture: the picture huge.png has 100000 x 100000 pixels, more than the"},
        {{"--trials", "0"}, "--trials"},
        {{"--seed", "-1"}, "--seed: Value -1 is not a whole number from 0 to 18446744073709551615"},
        {{"--seed", "18446744073709551616"}, "--seed: Value 18446744073709551616 is not a whole number"},
        {{"--threads", "-1"}, "--threads"},
        {{"--region", "1,2,3"}, "--region: 1,2,3 is neither X,Y,W,H (W, H >= 1) nor centre"},
        {{"--region", "1,2,0,4"}, "--region: 1,2,0,4 is neither X,Y,W,H"},
        {{"--region", "-1,2,3,4"}, "--region: -1,2,3,4 is neither X,Y,W,H"},
        {{"--region", "1,2,3,4,"}, "--region: 1,2,3,4, is neither X,Y,W,H"},
        {{"--region", "middle"}, "--region: middle is neither X,Y,W,H"},
        {{"--distort", "bogus"}, "unknown distortion 'bogus' (known: none, gain=G,"},
        {{"--distort", "none,noise=0"}, "distortion noise=0: noise takes a standard deviation above 0"},
        {{"--distort", "jpeg=101"}, "distortion jpeg=101: jpeg takes a quality from 1 to 100"},
        {{"--distort", "jpeg=2.5"}, "distortion jpeg=2.5: jpeg takes a quality from 1 to 100"},
        {{"--distort", "occlude=1"}, "distortion occlude=1: occlude takes a share above 0 and below 1"},
        {{"--distort", "gain="}, "distortion gain=: gain takes a factor above 0"},
        {{"--distort", "blur=nan"}, "distortion blur=nan: blur takes a sigma above 0"},
        {{"--distort", "noise=5,noise=5"}, "a distortion is listed twice"},
        {{"--distort", "none,"}, "--distort: the distortion list 'none,' has an empty element"},
        {{"--memory-limit", "0"}, "--memory-limit: Value 0 is not a whole number from 1"},
        {{"--memory-limit", "2G"}, "--memory-limit: Value 2G is not a whole number"},
        {{"--merge", "a.csv", "--shard", "1/2"}, "excludes"},
        // Lists: CLI11 alone would drop empty elements and take "--trials" as the list ",".
        {{"--shifts", ",", "--trials", "3"}, "--shifts: the shift list ',' has an empty element"},
        {{"--shifts", "2,"}, "--shifts: the shift list '2,' has an empty element"},
        {{"--shifts", "2,,4"}, "--shifts: the shift list '2,,4' has an empty element"},
        {{"--methods", "register,"}, "--methods: the method list 'register,' has an empty element"},
        {{"--methods", ","}, "--methods: the method list ',' has an empty element"},
        {{"--methods", ""}, "--methods: the method list is empty"},
        // Given twice, a list option takes both lists.
        {{"--methods", "register", "--methods", "register"}, "a method is listed twice"},
        // Numbers are decimal.
        {{"--shifts", "0x10"}, "shift 0x10 is not a length"},
        {{"--seed", "0x10"}, "--seed: Value 0x10 is not a whole number from 0 to 18446744073709551615"},
        {{"--trials", "0x10"}, "--trials: Value 0x10 is not a whole number from 1 to 1000000"},
        {{"--threads", "4097"}, "--threads: Value 4097 is not a whole number from 0 to 4096"},
        // Outputs that would destroy an input or another output, or have no name.
        {{"--csv", ""}, "--csv: the name is empty"},
        {{"--plot", ""}, "--plot: the name is empty"},
        {{"--csv", "Koala.jpg"}, "--csv Koala.jpg is the same file as --picture Koala.jpg"},
        {{"--csv", "picture.csv"}, "--csv picture.csv is the same file as --picture Koala.jpg"},
        {{"--merge", "shard.csv", "--csv", "shard.csv"}, "--csv shard.csv is the same file as --merge shard.csv"},
        {{"--csv", "plots/sweep-success.png", "--plot", "plots"},
         "the plot file plots/sweep-success.png is the same file as --csv plots/sweep-success.png"},
        {{"--csv", "dangling.csv"}, "--csv dangling.csv is a symbolic link to a file that does not exist"},
    };
    for (const auto& c : cases)
    {
        const CRun run = RunSweep(dir.Path(), With({"sweep"}, c.vecArgs));
        // Status 2 stands for a usage error; a run that fails on its files or tools ends with 1,
        // as the next test expects.
        EXPECT_EQ(run.nExitCode, 2) << c.strError;
        // rfind with position 0 can match only at the start, so this checks the prefix without
        // searching the rest of the text.
        EXPECT_EQ(run.strStderr.rfind("regbench sweep: ", 0), 0u) << run.strStderr;
        EXPECT_NE(run.strStderr.find(c.strError), std::string::npos) << run.strStderr;
        // One newline means one line: the message must not bring the usage text along with it.
        EXPECT_EQ(std::count(run.strStderr.begin(), run.strStderr.end(), '\n'), 1) << run.strStderr;
        EXPECT_EQ(run.strStdout, "") << c.strError;
    }
    // Refused before any work: not even the plot directory is made.
    EXPECT_FALSE(std::filesystem::exists(dir.File("plots")));
}

// A run that cannot deliver what it was asked for ends with status 1 and says why.
TEST(SweepCommandTest, OutputsThatCannotBeWrittenAreStatusOne)
{
    CScratchDirectory dir;
    // A plain file, so that no directory can be made beneath it for the "file/plots" case.
    WriteFileText(dir.File("file"), "");
    struct
    {
        std::vector<std::string> vecArgs;
        // Compared whole here, with the newline, so stderr may hold nothing else.
        std::string strError;
    } cases[] = {
        {{"--csv", "no/such/dir.csv"}, "regbench sweep: cannot write no/such/dir.csv\n"},
        {{"--plot", "file/plots"}, "regbench sweep: cannot make the plot directory file/plots\n"},
        {{"--merge", "missing.csv", "--csv", "merged.csv"}, "regbench sweep: cannot read the shard CSV missing.csv\n"},
        // Directories that refuse new files whatever the mode bits say, even to root.
        {{"--csv", "/proc/sweep.csv"}, "regbench sweep: cannot write /proc/sweep.csv\n"},
        {{"--plot", "/proc"}, "regbench sweep: cannot write in the plot directory /proc\n"},
        {{"--plot", "/proc/plots"}, "regbench sweep: cannot make the plot directory /proc/plots\n"},
    };
    for (const auto& c : cases)
    {
        // kSmallSweep names no methods, so --methods can be added without listing one twice. A
        // single method keeps the run short should the sweep start after all.
        const CRun run = RunSweep(dir.Path(), With(With(kSmallSweep, {"--methods", "register"}), c.vecArgs));
        EXPECT_EQ(run.nExitCode, 1) << c.strError;
        EXPECT_EQ(run.strStderr, c.strError);
        // The summary of a sweep goes to standard output, so an empty one shows that the run
        // stopped before it registered and reported.
        EXPECT_EQ(run.strStdout, "") << "registered anyway";
    }

    // Plots without gnuplot on PATH: said before the sweep, not after it. The PATH
    // holds the timeout that runs the program and nothing else.
    const std::string strTimeout = RunArgv(dir.Path(), {"sh", "-c", "command -v timeout"}).strStdout;
    std::filesystem::create_directory(dir.File("bin"));
    // command -v ends its answer with a newline, which must not become part of the link's target.
    std::filesystem::create_symlink(strTimeout.substr(0, strTimeout.find('\n')), dir.File("bin/timeout"));
    std::vector<std::string> vecArgs = With(kSmallSweep, {"--methods", "register", "--plot", "plots"});
    // The program is named by its path, since it is not on the PATH that this run gets.
    vecArgs.insert(vecArgs.begin(), ExecutablePath());
    const CRun run = RunArgv(dir.Path(), vecArgs, {"PATH=" + dir.File("bin")});
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_EQ(run.strStderr, "regbench sweep: cannot run gnuplot (Debian: gnuplot-nox)\n");
    EXPECT_EQ(run.strStdout, "") << "registered anyway";
}

// Three pictures go in and two are refused, each for its own reason. The run still has to succeed,
// with rows for the third picture alone.
TEST(SweepCommandTest, SmallSweepWritesRowsTableAndPlots)
{
    CScratchDirectory dir;
    // The region ends at x = 250 and y = 200, beyond this picture's 200 x 150 pixels.
    cv::imwrite(dir.File("small.png"), cv::Mat(150, 200, CV_8UC3, cv::Scalar(40, 80, 120)));
    // Blank where the rectangle lies: every method would fail on it alike.
    cv::Mat matBlank = cv::imread(dir.File("Koala.jpg"));
    // The blank area spans x from 90 to 260 and y from 40 to 210, ten pixels more than the region
    // on each side. The edge of the blank area therefore adds no gradient inside the region, and
    // the expected share is 0.0%.
    matBlank(cv::Rect(90, 40, 170, 170)).setTo(cv::Scalar(90, 90, 90));
    cv::imwrite(dir.File("blank.png"), matBlank);
    const CRun run = RunSweep(dir.Path(), With(kSmallSweep, {"--picture", "small.png", "--picture", "blank.png",
                                                             "--picture", "Koala.jpg", "--csv", "sweep.csv", "--plot",
                                                             "plots"}));
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    EXPECT_EQ(run.strStderr,
              "regbench sweep: small.png (200 x 150) cannot hold the region (100, 50, 150, 150); skipped\n"
              "regbench sweep: blank.png has too little texture in the region (100, 50, 150, 150): 0.0% of "
              "its pixels with a gradient above 16, fewer than 10%; skipped\n");

    const std::vector<std::string> vecLines = ReadLines(dir.File("sweep.csv"));
    // One header and the rows of one picture: the skipped pictures leave none behind.
    ASSERT_EQ(vecLines.size(), 1 + kRows);
    EXPECT_EQ(vecLines[0], kHeader);
    // Index order: shift, then trial, then method; the picture as it was given.
    EXPECT_EQ(vecLines[1].rfind("Koala.jpg,2,0,register,", 0), 0u) << vecLines[1];
    const std::string& strLast = MethodNames().back();
    EXPECT_EQ(vecLines[MethodNames().size()].rfind("Koala.jpg,2,0," + strLast + ",", 0), 0u);
    EXPECT_EQ(vecLines[kRows].rfind("Koala.jpg,4,2," + strLast + ",", 0), 0u) << vecLines[kRows];
    // Sixteen columns have fifteen commas between them. This also guards RowsWithoutTime, which
    // finds the time by counting commas from the end.
    for (size_t i = 1; i < vecLines.size(); i++)
        EXPECT_EQ(std::count(vecLines[i].begin(), vecLines[i].end(), ','), 15) << vecLines[i];

    EXPECT_NE(run.strStdout.find("Sweep: " + std::to_string(kRows) + " registrations (shard 1 of 1)"),
              std::string::npos)
        << run.strStdout;
    // The columns <=2 and <=4 come from the shifts of kSmallSweep, so this text has to follow a
    // change there.
    EXPECT_NE(run.strStdout.find("method              <=2    <=4    median px  median ms    x ECC\n"),
              std::string::npos)
        << run.strStdout;
    // The newline before and the space after pin the name to the start of a table row, so it is
    // not found inside a longer name or another line.
    for (const std::string& strMethod : MethodNames())
        EXPECT_NE(run.strStdout.find("\n" + strMethod + " "), std::string::npos) << run.strStdout;
    EXPECT_NE(run.strStdout.find("1.000\n"), std::string::npos) << "ECC relative to itself\n" << run.strStdout;
    ExpectPlots(dir.File("plots"));
}

// A shift of 0 registers exactly: errors of 0 on the log scale, one shift on the axis.
TEST(SweepCommandTest, SweepOfShiftZeroIsPlotted)
{
    CScratchDirectory dir;
    const CRun run = RunSweep(dir.Path(), {"sweep", "--shifts", "0", "--trials", "1", "--methods", "register,ecc",
                                           "--plot", "plots"});
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    EXPECT_EQ(run.strStderr, "");
    ExpectPlots(dir.File("plots"));
}

// A truncated picture is used as far as it decodes, and the sweep says so.
TEST(SweepCommandTest, DamagedPictureIsUsedAndReported)
{
    CScratchDirectory dir;
    const std::string strPicture = ReadFileText(dir.File("Koala.jpg"));
    // Half of the bytes keep the start of the file, from which the picture's size and its upper
    // part can still be read.
    WriteFileText(dir.File("cut.jpg"), strPicture.substr(0, strPicture.size() / 2));
    const CRun run = RunSweep(dir.Path(), {"sweep", "--picture", "cut.jpg", "--shifts", "2", "--trials", "1",
                                           "--methods", "register", "--csv", "cut.csv"});
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    EXPECT_EQ(run.strStderr, "regbench sweep: cut.jpg is damaged; it is used as far as it decodes\n");
    // The header and one row: one shift, one trial and one method.
    EXPECT_EQ(ReadLines(dir.File("cut.csv")).size(), 2u);
}

// The rows are compared as they stand, without sorting, so their order must not depend on which
// thread finishes first.
TEST(SweepCommandTest, ThreadCountsWriteTheSameRowsApartFromTime)
{
    CScratchDirectory dir;
    const CRun one = RunSweep(dir.Path(), With(kSmallSweep, {"--threads", "1", "--csv", "one.csv"}));
    const CRun four = RunSweep(dir.Path(), With(kSmallSweep, {"--threads", "4", "--csv", "four.csv"}));
    ASSERT_EQ(one.nExitCode, 0) << one.strStderr;
    ASSERT_EQ(four.nExitCode, 0) << four.strStderr;
    const std::vector<std::string> vecOne = ReadLines(dir.File("one.csv"));
    ASSERT_EQ(vecOne.size(), 1 + kRows);
    EXPECT_EQ(RowsWithoutTime(vecOne), RowsWithoutTime(ReadLines(dir.File("four.csv"))));

    // More threads than cores run one per core, and the sweep says so.
    const CRun many = RunSweep(dir.Path(), With(kSmallSweep, {"--threads", "4096", "--methods", "register"}));
    ASSERT_EQ(many.nExitCode, 0) << many.strStderr;
    // The expected number is this machine's: with 8 cores the text is " on 8 threads." The check
    // needs a machine with fewer than 4096 cores to show the reduction.
    EXPECT_NE(many.strStdout.find(" on " + std::to_string(cv::getNumberOfCPUs()) + " threads.\n"), std::string::npos)
        << many.strStdout;
    EXPECT_EQ(many.strStderr, "");

    // Under a memory limit that not even two registrations fit, one runs, and the sweep says so.
    const CRun capped = RunSweep(dir.Path(), With(kSmallSweep, {"--threads", "2", "--methods", "register",
                                                                "--memory-limit", "1", "--csv", "capped.csv"}));
    ASSERT_EQ(capped.nExitCode, 0) << capped.strStderr;
    // With a single core the two threads are already cut to one for that reason, so the memory
    // limit has nothing left to reduce and its message is not expected.
    if (cv::getNumberOfCPUs() >= 2)
    {
        EXPECT_EQ(capped.strStdout.rfind("Sweep: 1 threads rather than 2, to stay within the memory limit of 1 MB "
                                         "(about ", 0), 0u)
            << capped.strStdout;
    }
    EXPECT_NE(capped.strStdout.find(" on 1 threads.\n"), std::string::npos) << capped.strStdout;
    // Two shifts times three trials for one method. The limit may cost time, but no rows.
    EXPECT_EQ(RowsWithoutTime(ReadLines(dir.File("capped.csv"))).size(), 2u * 3u);
}

// Shards run side by side with GNU parallel, then merged by the program and by the
// Slurm script's merge step: both give the single run's rows, in its order.
TEST(SweepCommandTest, ShardsRunWithGnuParallelMergeIntoTheSingleRun)
{
    CScratchDirectory dir;
    const CRun single = RunSweep(dir.Path(), With(kSmallSweep, {"--csv", "single.csv"}));
    ASSERT_EQ(single.nExitCode, 0) << single.strStderr;
    const std::vector<std::string> vecSingle = RowsWithoutTime(ReadLines(dir.File("single.csv")));
    ASSERT_EQ(vecSingle.size(), kRows);

    // --halt now,fail=1 ends the other jobs as soon as one fails, and -q keeps the shell from
    // splitting the arguments again. --will-cite silences the citation notice.
    std::vector<std::string> vecParallel = {"parallel", "--will-cite", "--halt", "now,fail=1", "-q",
                                            ExecutablePath()};
    vecParallel.insert(vecParallel.end(), kSmallSweep.begin(), kSmallSweep.end());
    // parallel puts each value after ::: in place of {}, so the second job gets --shard 2/3 and
    // writes shards/shard-2.csv.
    vecParallel.insert(vecParallel.end(),
                       {"--threads", "2", "--shard", "{}/3", "--csv", "shards/shard-{}.csv", ":::", "1", "2", "3"});
    // Made beforehand because a sweep does not create the directory of its CSV: "no/such/dir.csv"
    // is an error in the test above.
    std::filesystem::create_directory(dir.File("shards"));
    const CRun shards = RunArgv(dir.Path(), vecParallel);
    ASSERT_EQ(shards.nExitCode, 0) << shards.strStderr;

    std::vector<std::string> vecConcatenated;
    for (int k = 1; k <= 3; k++)
    {
        const std::vector<std::string> vecShard = ReadLines(dir.File("shards/shard-" + std::to_string(k) + ".csv"));
        // kRows is six times the number of methods, so dividing by 3 leaves no remainder and the
        // shards are of equal size.
        ASSERT_EQ(vecShard.size(), 1 + kRows / 3);
        EXPECT_EQ(vecShard[0], kHeader);
        const std::vector<std::string> vecRows = RowsWithoutTime(vecShard);
        vecConcatenated.insert(vecConcatenated.end(), vecRows.begin(), vecRows.end());
    }
    // Sorted on both sides: the shards together must hold the single run's rows, but put end to
    // end they need not follow its order.
    EXPECT_EQ(Sorted(vecConcatenated), Sorted(vecSingle));

    // The shards are given out of order, 2, 1, 3, while the merged rows are compared unsorted, so
    // the merge has to restore the order itself.
    const CRun merge = RunSweep(dir.Path(), With(kSmallSweep, {"--merge", "shards/shard-2.csv", "--merge",
                                                               "shards/shard-1.csv", "--merge", "shards/shard-3.csv",
                                                               "--csv", "merged.csv"}));
    ASSERT_EQ(merge.nExitCode, 0) << merge.strStderr;
    EXPECT_NE(merge.strStdout.find("Sweep: " + std::to_string(kRows) + " registrations merged from 3 shard CSVs."),
              std::string::npos);
    EXPECT_EQ(RowsWithoutTime(ReadLines(dir.File("merged.csv"))), vecSingle);

    std::vector<std::string> vecScript = {std::string(REGBENCH_SOURCE_DIR) + "/scripts/sweep-slurm"};
    // Drops the word "sweep", since the script takes only the options that follow it.
    vecScript.insert(vecScript.end(), kSmallSweep.begin() + 1, kSmallSweep.end());
    const CRun script = RunArgv(dir.Path(), vecScript,
                            {"REGBENCH=" + ExecutablePath(), "SWEEP_DIR=" + dir.File("shards"), "SWEEP_SHARDS=3"});
    ASSERT_EQ(script.nExitCode, 0) << script.strStderr;
    const std::vector<std::string> vecMerged = ReadLines(dir.File("shards/sweep.csv"));
    EXPECT_EQ(vecMerged[0], kHeader);
    EXPECT_EQ(RowsWithoutTime(vecMerged), vecSingle);
    ExpectPlots(dir.File("shards/plots"));

    // Without one of the shards the merge refuses to pretend it has the sweep.
    std::filesystem::remove(dir.File("shards/shard-3.csv"));
    const CRun incomplete = RunArgv(dir.Path(), vecScript,
                                {"REGBENCH=" + ExecutablePath(), "SWEEP_DIR=" + dir.File("shards"), "SWEEP_SHARDS=3"});
    EXPECT_EQ(incomplete.nExitCode, 1);
    EXPECT_NE(incomplete.strStderr.find("cannot read the shard CSV"), std::string::npos) << incomplete.strStderr;
}

// Each CSV has its sweep's record beside it; a merge takes only shards of one sweep.
TEST(SweepCommandTest, RecordsBesideTheCsvsMustAgreeToMerge)
{
    CScratchDirectory dir;
    const std::vector<std::string> vecSweep = With(kSmallSweep, {"--methods", "register,orb"});
    for (const char* szShard : {"1", "2"})
    {
        const CRun run = RunSweep(dir.Path(), With(vecSweep, {"--shard", std::string(szShard) + "/2", "--csv",
                                                              "shard-" + std::string(szShard) + ".csv"}));
        ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    }
    // The record's name is the whole name of the CSV with .json added, not put in place of .csv.
    const nlohmann::json record = nlohmann::json::parse(ReadFileText(dir.File("shard-2.csv.json")));
    EXPECT_EQ(record["run"]["shard"], 2);
    EXPECT_EQ(record["run"]["shards"], 2);
    EXPECT_EQ(record["run"]["command_line"][0], ExecutablePath());
    EXPECT_EQ(record["sweep"]["seed"], 5);
    EXPECT_EQ(record["sweep"]["methods"], nlohmann::json::array({"register", "orb"}));
    const nlohmann::json& picture = record["sweep"]["pictures"][0];
    EXPECT_EQ(picture["path"], "Koala.jpg");
    EXPECT_EQ(picture["width"], 320);
    EXPECT_EQ(picture["height"], 240);
    // sha256sum prints the sum, then spaces and the file's name. Cutting at the first space leaves
    // the sum, so the recorded one is checked by a separate tool.
    const std::string strSum = RunArgv(dir.Path(), {"sha256sum", "Koala.jpg"}).strStdout;
    EXPECT_EQ(picture["sha256"], strSum.substr(0, strSum.find(' ')));
    EXPECT_GT(record["machine"]["cores"].get<int>(), 0);
    EXPECT_EQ(picture["region"], nlohmann::json::array({100, 50, 150, 150}));

    // The centre region keeps the default's share of the picture, in its middle.
    const CRun centre = RunSweep(dir.Path(), With(vecSweep, {"--region", "centre", "--csv", "centre.csv"}));
    ASSERT_EQ(centre.nExitCode, 0) << centre.strStderr;
    const nlohmann::json centreRecord = nlohmann::json::parse(ReadFileText(dir.File("centre.csv.json")));
    // Half of what is left over on each axis: (320 - 150) / 2 = 85 and (240 - 150) / 2 = 45.
    EXPECT_EQ(centreRecord["sweep"]["pictures"][0]["region"], nlohmann::json::array({85, 45, 150, 150}));

    // A merge repeats the options of the sweep, against which the records of the shards are
    // checked.
    const std::vector<std::string> vecShards = With(vecSweep, {"--merge", "shard-1.csv", "--merge", "shard-2.csv"});
    const std::vector<std::string> vecMerge = With(vecShards, {"--csv", "merged.csv"});
    const CRun merged = RunSweep(dir.Path(), vecMerge);
    ASSERT_EQ(merged.nExitCode, 0) << merged.strStderr;
    const nlohmann::json mergedRecord = nlohmann::json::parse(ReadFileText(dir.File("merged.csv.json")));
    // The "sweep" part says what was computed and has to be equal in the shards and their merge.
    // The "run" part says how, and may differ.
    EXPECT_EQ(mergedRecord["sweep"], record["sweep"]);
    EXPECT_EQ(mergedRecord["run"]["merged_from"], nlohmann::json::array({"shard-1.csv", "shard-2.csv"}));

    // --csv - puts the CSV alone on standard output and writes no record.
    const CRun piped = RunSweep(dir.Path(), With(vecShards, {"--csv", "-"}));
    ASSERT_EQ(piped.nExitCode, 0) << piped.strStderr;
    // Equal to the byte, times included, because both merges take their rows from the same shard
    // files. The summary moves to stderr, so a pipe receives nothing but CSV.
    EXPECT_EQ(piped.strStdout, ReadFileText(dir.File("merged.csv")));
    EXPECT_NE(piped.strStderr.find("Success rate"), std::string::npos) << piped.strStderr;
    EXPECT_FALSE(std::filesystem::exists(dir.File("-.json")));

    // The unedited text is kept, and each case parses it afresh, so that one case's edit does not
    // carry over into the next.
    const std::string strRecord = ReadFileText(dir.File("shard-2.csv.json"));
    struct
    {
        const char* szCase;
        // Takes the record by reference, so a case can change one value or, like the last one,
        // replace the whole document.
        std::function<void(nlohmann::json&)> fnEdit;
        std::string strError;
    } cases[] = {
        {"another version", [](nlohmann::json& r) { r["sweep"]["version"] = "0.9"; },
         "shard-2.csv.json records another sweep than this merge's (its version differ)"},
        {"another picture", [](nlohmann::json& r) { r["sweep"]["pictures"][0]["sha256"] = "00"; },
         "(its pictures differ)"},
        {"the same shard twice", [](nlohmann::json& r) { r["run"]["shard"] = 1; },
         "shard-2.csv.json records shard 1 of 2, not one of the 2 shards given once each"},
        {"another shard count", [](nlohmann::json& r) { r["run"]["shards"] = 3; }, "records shard 2 of 3"},
        {"not a record", [](nlohmann::json& r) { r = nlohmann::json::array(); },
         "cannot read the shard's record shard-2.csv.json"},
    };
    for (const auto& c : cases)
    {
        nlohmann::json edited = nlohmann::json::parse(strRecord);
        c.fnEdit(edited);
        // Only the record changes. The rows in shard-2.csv stay good, so a refusal can come from
        // the record alone.
        WriteFileText(dir.File("shard-2.csv.json"), edited.dump());
        const CRun run = RunSweep(dir.Path(), vecMerge);
        EXPECT_EQ(run.nExitCode, 1) << c.szCase;
        EXPECT_NE(run.strStderr.find(c.strError), std::string::npos) << c.szCase << ": " << run.strStderr;
        EXPECT_EQ(std::count(run.strStderr.begin(), run.strStderr.end(), '\n'), 1) << c.szCase;
    }
    std::filesystem::remove(dir.File("shard-2.csv.json"));
    const CRun missing = RunSweep(dir.Path(), vecMerge);
    EXPECT_EQ(missing.nExitCode, 1);
    EXPECT_EQ(missing.strStderr, "regbench sweep: cannot read the shard's record shard-2.csv.json (every shard CSV "
                                 "has one beside it)\n");
}

// A one-node Slurm cluster of the test's own, its daemons ended by the ids they wrote
// on every way out of the test.
class CSlurmCluster
{
public:
    // A failed start does not throw. It leaves Started() false and keeps the script's stderr for
    // Why(), so that the test can skip itself with the reason.
    explicit CSlurmCluster(const std::string& strDirectory)
        : strScript(std::string(REGBENCH_SOURCE_DIR) + "/harness/test/sweep-slurm-cluster"), strDir(strDirectory)
    {
        const CRun start = RunArgv(".", {strScript, "start", strDir});
        bStarted = start.nExitCode == 0;
        strWhy = start.strStderr;
    }
    // Runs after a failed start too, since some of the daemons may be up by then.
    ~CSlurmCluster() { RunArgv(".", {strScript, "stop", strDir}); }
    // A copy would stop the same cluster a second time, or stop it while the original is still in
    // use.
    CSlurmCluster(const CSlurmCluster&) = delete;
    CSlurmCluster& operator=(const CSlurmCluster&) = delete;

    bool Started() const { return bStarted; }
    const std::string& Why() const { return strWhy; }
    // An environment entry ready for RunArgv. Slurm's commands read SLURM_CONF, so without it they
    // would look for the machine's own cluster.
    std::string Conf() const { return "SLURM_CONF=" + strDir + "/slurm.conf"; }

private:
    std::string strScript;
    std::string strDir;
    bool bStarted = false;
    std::string strWhy;
};

// The Slurm recipe on a real cluster: a job array of shards, then the merge job that
// the first task submits, give the unsharded run's rows.
TEST(SweepCommandTest, SlurmRecipeOnARealClusterMergesIntoTheSingleRun)
{
    CScratchDirectory dir;
    // Declared after dir and so destroyed before it: the daemons are stopped while their directory
    // still exists.
    const CSlurmCluster cluster(dir.File("cluster"));
    if (!cluster.Started())
        GTEST_SKIP() << "the Slurm daemons cannot start here: " << cluster.Why();
    const CRun single = RunSweep(dir.Path(), With(kSmallSweep, {"--csv", "single.csv"}));
    ASSERT_EQ(single.nExitCode, 0) << single.strStderr;

    const std::vector<std::string> vecEnvironment = {cluster.Conf(), "REGBENCH=" + ExecutablePath(),
                                                     "SWEEP_DIR=" + dir.File("run")};
    // --wait holds sbatch back until the array has ended and makes it fail if a task failed. In
    // the log's name %a becomes the task's index, which gives the task-1.log read below.
    std::vector<std::string> vecSubmit = {"sbatch", "--wait", "--array=1-3", "--cpus-per-task=1",
                                          "--output=" + dir.File("task-%a.log"),
                                          std::string(REGBENCH_SOURCE_DIR) + "/scripts/sweep-slurm"};
    vecSubmit.insert(vecSubmit.end(), kSmallSweep.begin() + 1, kSmallSweep.end());
    // sbatch hands its environment on to the job by default, which is how REGBENCH and SWEEP_DIR
    // reach the script.
    const CRun array = RunArgv(dir.Path(), vecSubmit, vecEnvironment);
    ASSERT_EQ(array.nExitCode, 0) << array.strStderr << ReadFileText(dir.File("task-1.log"));
    // The merge job runs after the array; squeue is empty once it has ended.
    for (int i = 0; i < 600 && !RunArgv(dir.Path(), {"squeue", "-h"}, {cluster.Conf()}).strStdout.empty(); i++)
        RunArgv(dir.Path(), {"sleep", "0.1"});
    // The wait above gives up after 600 turns of at least 0.1 s, so a merge that hangs or fails
    // ends here, with its log as the explanation.
    ASSERT_TRUE(std::filesystem::exists(dir.File("run/sweep.csv"))) << ReadFileText(dir.File("run/merge.log"));
    EXPECT_EQ(RowsWithoutTime(ReadLines(dir.File("run/sweep.csv"))),
              RowsWithoutTime(ReadLines(dir.File("single.csv"))));
    EXPECT_NE(ReadFileText(dir.File("run/merge.log")).find("registrations merged from 3 shard CSVs"),
              std::string::npos);
    ExpectPlots(dir.File("run/plots"));
}

// The value of NAME=... within an argument like --export=ALL,NAME=value,...
std::string ExportedValue(const std::string& strExport, const std::string& strName)
{
    // The comma in front keeps a name from matching the end of a longer one, and the 2 skips that
    // comma and the equals sign. In "--export=ALL,REGBENCH=/b,SWEEP_SHARDS=3" the last value has
    // no comma after it: find gives npos, and substr then takes the rest. The name must be
    // present.
    const size_t nStart = strExport.find("," + strName + "=") + strName.size() + 2;
    return strExport.substr(nStart, strExport.find(',', nStart) - nStart);
}

// The script's array tasks for job arrays of every shape, with an sbatch (and an
// scontrol) of the test's own; then the merge step as sbatch was asked to run it.
TEST(SweepCommandTest, SlurmArrayTaskRunsItsShardAndTheFirstSubmitsTheMerge)
{
    CScratchDirectory dir;
    const std::vector<std::string> vecSweep = {"--shifts", "2,4", "--trials", "3", "--seed", "5", "--methods",
                                               "register,orb"};
    // Two shifts, three trials and two methods: 12 rows, whatever the number of shards they are
    // split into.
    const size_t nRows = 2 * 3 * 2;
    const std::vector<std::string> vecSingleRun = With({ExecutablePath(), "sweep"}, vecSweep);
    const CRun single = RunArgv(dir.Path(), With(vecSingleRun, {"--csv", "single.csv"}));
    ASSERT_EQ(single.nExitCode, 0) << single.strStderr;
    const std::vector<std::string> vecSingle = RowsWithoutTime(ReadLines(dir.File("single.csv")));
    ASSERT_EQ(vecSingle.size(), nRows);

    const std::string strScript = std::string(REGBENCH_SOURCE_DIR) + "/scripts/sweep-slurm";
    // This sbatch submits nothing. It writes its arguments one to a line, so that the test can
    // compare them and later run the merge step from them.
    const char* const szSbatch = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$SWEEP_DIR/sbatch-args\"\n";
    // A running task has a line of its own, while the waiting ones share a line with a %1 limit at
    // its end. The script has to put both together to get 2, 5, 9.
    const char* const szScontrol =
        "#!/bin/sh\necho 'JobId=78 JobName=regbench-sweep ArrayJobId=77 ArrayTaskId=2 JobState=RUNNING'\n"
        "echo 'JobId=77 JobName=regbench-sweep ArrayJobId=77 ArrayTaskId=5,9%1 JobState=PENDING'\n";
    // Used where the ids have to follow from the environment alone; relying on scontrol there
    // would fail.
    const char* const szNoJob = "#!/bin/sh\necho 'slurm_load_jobs error: Invalid job id specified' >&2\nexit 1\n";
    struct
    {
        const char* szArray;
        std::vector<int> vecIds;
        // The range 1 to 7 in steps of 2 has (7 - 1) / 2 + 1 = 4 ids, which agrees with the count.
        // The range 2 to 9 in steps of 1 would have 8 while only 3 tasks exist, so those ids need
        // a list.
        int nMin, nMax, nStep;
        std::string strTasks;
        const char* szScontrol;
    } cases[] = {
        {"1-8", {1, 2, 3, 4, 5, 6, 7, 8}, 1, 8, 1, "", szNoJob},
        {"1-7:2", {1, 3, 5, 7}, 1, 7, 2, "", szNoJob},
        {"1-8%2", {1, 2, 3, 4, 5, 6, 7, 8}, 1, 8, 1, "", szNoJob},
        {"2,5,9 named in SWEEP_TASKS", {2, 5, 9}, 2, 9, 1, "2,5,9", szNoJob},
        {"2,5,9 listed by scontrol", {2, 5, 9}, 2, 9, 1, "", szScontrol},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szArray);
        // c refers to an element of the array, so the difference of the addresses is the case's
        // index. Each case gets a directory of its own, such as array-3.
        const std::string strCase = dir.File(std::string("array-") + std::to_string(&c - cases));
        const std::string strBin = strCase + "/bin";
        const std::string strOut = strCase + "/out";
        std::filesystem::create_directories(strBin);
        WriteFileText(strBin + "/sbatch", szSbatch);
        WriteFileText(strBin + "/scontrol", c.szScontrol);
        // Without the execute permission the search along PATH would pass over these files and
        // could find a real sbatch.
        for (const char* szTool : {"/sbatch", "/scontrol"})
            std::filesystem::permissions(strBin + szTool, std::filesystem::perms::owner_all);
        const int nCount = (int)c.vecIds.size();
        for (int nId : c.vecIds)
        {
            // The test's own tools come first on PATH, while the rest of it still supplies timeout
            // and what the script calls. SWEEP_TASKS is set in each case, to an empty text where
            // no list is given.
            const CRun task =
                RunArgv(dir.Path(), With({strScript}, vecSweep),
                        {"PATH=" + strBin + ":" + std::getenv("PATH"), "REGBENCH=" + ExecutablePath(),
                         "SWEEP_DIR=" + strOut, "SWEEP_TASKS=" + c.strTasks, "SLURM_ARRAY_JOB_ID=77",
                         "SLURM_ARRAY_TASK_ID=" + std::to_string(nId), "SLURM_ARRAY_TASK_MIN=" + std::to_string(c.nMin),
                         "SLURM_ARRAY_TASK_MAX=" + std::to_string(c.nMax),
                         "SLURM_ARRAY_TASK_STEP=" + std::to_string(c.nStep),
                         "SLURM_ARRAY_TASK_COUNT=" + std::to_string(nCount), "SLURM_CPUS_PER_TASK=2"});
            ASSERT_EQ(task.nExitCode, 0) << "task " << nId << ": " << task.strStderr;
        }
        size_t nShardRows = 0;
        // Shards are numbered by a task's place in the array, not by its id: tasks 2, 5 and 9
        // write shard-1 to shard-3. The 1 taken off is the header line.
        for (int k = 1; k <= nCount; k++)
            nShardRows += ReadLines(strOut + "/shard-" + std::to_string(k) + ".csv").size() - 1;
        EXPECT_EQ(nShardRows, nRows);

        const std::vector<std::string> vecSbatch = ReadLines(strOut + "/sbatch-args");
        const std::vector<std::string> vecExpected =
            With({"--dependency=afterok:77", "--kill-on-invalid-dep=yes", "--job-name=regbench-sweep-merge",
                  "--output=" + strOut + "/merge.log",
                  "--export=ALL,REGBENCH=" + ExecutablePath() + ",SWEEP_DIR=" + strOut +
                      ",SWEEP_SHARDS=" + std::to_string(nCount),
                  strScript},
                 vecSweep);
        // An ASSERT because the lines below pick arguments by position: --export is at index 4,
        // and the script with its own arguments starts at 5.
        ASSERT_EQ(vecSbatch, vecExpected);

        // The merge step with the environment and arguments it was submitted with.
        const std::string& strExport = vecSbatch[4];
        // Rebuilt from the recorded arguments rather than from the test's own values, so a wrong
        // export would make this step fail. No array variables are passed, as the merge is not an
        // array task.
        const CRun merge = RunArgv(dir.Path(), std::vector<std::string>(vecSbatch.begin() + 5, vecSbatch.end()),
                                   {"REGBENCH=" + ExportedValue(strExport, "REGBENCH"),
                                    "SWEEP_DIR=" + ExportedValue(strExport, "SWEEP_DIR"),
                                    "SWEEP_SHARDS=" + ExportedValue(strExport, "SWEEP_SHARDS")});
        ASSERT_EQ(merge.nExitCode, 0) << merge.strStderr;
        EXPECT_EQ(RowsWithoutTime(ReadLines(strOut + "/sweep.csv")), vecSingle);
    }
}

// An array whose ids the script cannot learn refuses at once, and submits no merge
// step that would wait for shards that never come.
TEST(SweepCommandTest, SlurmArrayOfUnknownIdsIsRefused)
{
    CScratchDirectory dir;
    const std::string strBin = dir.File("bin");
    std::filesystem::create_directory(strBin);
    // Leaves a file behind when called, so a submission is noticed even though the task itself
    // fails.
    WriteFileText(strBin + "/sbatch", "#!/bin/sh\ntouch \"$SWEEP_DIR/sbatch-called\"\n");
    // Fails like a scontrol that knows nothing of the job, which leaves SWEEP_TASKS as the only
    // source of ids.
    WriteFileText(strBin + "/scontrol", "#!/bin/sh\nexit 1\n");
    for (const char* szTool : {"/sbatch", "/scontrol"})
        std::filesystem::permissions(strBin + szTool, std::filesystem::perms::owner_all);
    const std::string strScript = std::string(REGBENCH_SOURCE_DIR) + "/scripts/sweep-slurm";
    // The environment below describes task 2 of 3 with ids from 2 to 9. "5,9,11" has the right
    // length but lacks 2, and "2,5" holds 2 but has one id too few, so neither list can be the
    // array's.
    struct
    {
        const char* szCase;
        std::string strTasks;
        std::string strError;
    } cases[] = {
        {"uneven ids, no list", "", "sweep-slurm: cannot tell the ids of the job array's 3 tasks (task 2); set "
                                    "SWEEP_TASKS to its --array list\n"},
        {"a list without this task", "5,9,11", "sweep-slurm: cannot tell the ids of the job array's 3 tasks"},
        {"a list of another size", "2,5", "sweep-slurm: cannot tell the ids of the job array's 3 tasks"},
        {"not a list", "2-", "sweep-slurm: '2-' is not a job array's index list\n"},
    };
    for (const auto& c : cases)
    {
        const CRun task = RunArgv(dir.Path(), {strScript, "--shifts", "2", "--trials", "1"},
                                  {"PATH=" + strBin + ":" + std::getenv("PATH"), "REGBENCH=" + ExecutablePath(),
                                   "SWEEP_DIR=" + dir.File("out"), "SWEEP_TASKS=" + c.strTasks,
                                   "SLURM_ARRAY_JOB_ID=77", "SLURM_ARRAY_TASK_ID=2", "SLURM_ARRAY_TASK_MIN=2",
                                   "SLURM_ARRAY_TASK_MAX=9", "SLURM_ARRAY_TASK_STEP=1", "SLURM_ARRAY_TASK_COUNT=3"});
        EXPECT_EQ(task.nExitCode, 1) << c.szCase;
        // Checks the start only, as two of the cases leave out the end of the message.
        EXPECT_EQ(task.strStderr.rfind(c.strError, 0), 0u) << c.szCase << ": " << task.strStderr;
        EXPECT_EQ(std::count(task.strStderr.begin(), task.strStderr.end(), '\n'), 1) << task.strStderr;
        // Task 2 has the lowest id, so it is the one that would submit the merge; neither that nor
        // a shard may have come from it.
        EXPECT_FALSE(FileExists(dir.File("out/sbatch-called"))) << c.szCase;
        EXPECT_FALSE(FileExists(dir.File("out/shard-1.csv"))) << c.szCase;
    }
}

// On a terminal (a pseudo-terminal made by script(1)) the sweep shows its progress on
// stderr; the tests above show that it shows none without one.
TEST(SweepCommandTest, ProgressIsShownOnATerminal)
{
    if (std::system("command -v script > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed: no pseudo-terminal to run the program on";
    CScratchDirectory dir;
    // The command goes through a shell, so the quotes keep a path with spaces in one piece. The
    // options of kSmallSweep hold nothing that a shell would change.
    std::string strCommand = "'" + ExecutablePath() + "'";
    for (const std::string& strArg : kSmallSweep)
        strCommand += " " + strArg;
    // script -e returns the command's exit status, and -q leaves out its own messages. The sweep's
    // standard output goes to console.txt, so only its stderr is on the pseudo-terminal, which
    // script copies to its own standard output. That is why the progress is looked for in
    // strStdout.
    const CRun run = RunArgv(dir.Path(), {"script", "-qec", strCommand + " > console.txt", "/dev/null"});
    ASSERT_EQ(run.nExitCode, 0) << run.strStdout;
    const std::string strDone = "sweep: " + std::to_string(kRows) + " of " + std::to_string(kRows) + " registrations, ";
    // The carriage return shows that the line is redrawn in place, and the equal counts that the
    // last drawing came at the end of the work.
    EXPECT_NE(run.strStdout.find("\r" + strDone), std::string::npos) << run.strStdout;
    EXPECT_NE(run.strStdout.find(" s elapsed, 0 s remaining"), std::string::npos) << run.strStdout;
    EXPECT_NE(ReadFileText(dir.File("console.txt")).find("Success rate"), std::string::npos);
}
}
