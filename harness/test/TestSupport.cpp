/*
 * Gives tests temporary directories, file helpers and runs of the built program as a separate
 * process. The run functions all end in RunProgramWith, which builds one shell command, passes
 * input and output through files in a scratch directory of its own and returns them with the exit
 * code for ExitedWith to judge. Directory changes are undone by destructors, so a
 * CWorkingDirectory declared after its CScratchDirectory leaves the directory before it is
 * removed.
 */
#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace
{
// The scenarios run in-process by the tests must never open a window or wait for a key.
const bool g_bNoDisplay = [] {
    // The lambda runs while this file's constants are initialised, so the variables are gone
    // before a test body starts; the returned true merely gives the constant a value.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();
}

std::string PicturePath()
{
    return REGBENCH_PICTURE;
}

std::string TestDataPath(const std::string& strFileName)
{
    return std::string(REGBENCH_TEST_DATA) + "/" + strFileName;
}

std::string ExecutablePath()
{
    return REGBENCH_EXECUTABLE;
}

std::string ReadmePath()
{
    return REGBENCH_README;
}

CScratchDirectory::CScratchDirectory(bool bWithPicture)
{
    // mkdtemp needs the six trailing X's and overwrites them in place with a unique suffix, which
    // is why it gets a writable string.
    std::string strTemplate = (fs::temp_directory_path() / "regbench-test-XXXXXX").string();
    if (mkdtemp(&strTemplate[0]) == NULL)
        throw std::runtime_error("cannot create a scratch directory");
    strPath = strTemplate;
    if (bWithPicture)
        fs::copy_file(PicturePath(), File("Koala.jpg"));
}

CScratchDirectory::~CScratchDirectory()
{
    std::error_code error;
    // A test may have made parts read-only; give the owner back the right to remove them.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(strPath, error))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    // The iteration above visits only what lies below the directory, so the directory itself needs
    // its own call. The add option keeps the bits already set.
    fs::permissions(strPath, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(strPath, error);
}

// The old directory is saved in the initialiser list, before the body changes it. The working
// directory belongs to the whole process, so these objects must be nested and not overlap across
// threads.
CWorkingDirectory::CWorkingDirectory(const std::string& strPath) : strPrevious(fs::current_path().string())
{
    fs::current_path(strPath);
}

CWorkingDirectory::~CWorkingDirectory()
{
    std::error_code error;
    // The error is dropped because a throw from a destructor would end the test program.
    fs::current_path(strPrevious, error);
}

// Symbolic links are followed, so a link whose target is gone counts as missing.
bool FileExists(const std::string& strPath)
{
    return fs::exists(strPath);
}

// A file that cannot be opened gives an empty string, the same as an empty file; use FileExists to
// tell them apart. Binary mode keeps the bytes as they are.
std::string ReadFileText(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A newline at the end adds no empty line, while empty lines inside stay: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> vecLines;
    std::istringstream stream(strText);
    std::string strLine;
    while (std::getline(stream, strLine))
        vecLines.push_back(strLine);
    return vecLines;
}

std::vector<std::string> ReadLines(const std::string& strPath)
{
    return SplitLines(ReadFileText(strPath));
}

void WriteFileText(const std::string& strPath, const std::string& strText)
{
    std::ofstream file(strPath, std::ios::binary);
    file << strText;
}

// Two snapshots are equal when no entry was added, removed or changed in kind, permissions or file
// content. Timestamps are left out, so rewriting a file with the same bytes does not show.
CDirectorySnapshot TakeSnapshot(const std::string& strDirectory)
{
    CDirectorySnapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(strDirectory))
    {
        // symlink_status looks at a link itself, so a link is recorded as "other", without its
        // target.
        const fs::file_status status = entry.symlink_status();
        std::ostringstream description;
        if (fs::is_regular_file(status))
            description << "file ";
        else if (fs::is_directory(status))
            description << "directory ";
        else
            description << "other ";
        // Octal gives the familiar form: a file with mode 0644 that holds "abc" becomes "file 644
        // abc".
        description << std::oct << static_cast<unsigned>(status.permissions());
        if (fs::is_regular_file(status))
            description << " " << ReadFileText(entry.path().string());
        snapshot[fs::relative(entry.path(), strDirectory).string()] = description.str();
    }
    return snapshot;
}


std::set<std::string> Entries(const std::string& strDirectory)
{
    std::set<std::string> setEntries;
    for (const auto& entry : TakeSnapshot(strDirectory))
        setEntries.insert(entry.first);
    return setEntries;
}

namespace
{
// The shell's exit code of `timeout` when it had to end the command.
const int kTimeoutExitCode = 124;

// strProgram goes into the command unquoted, as shell text, and must be one simple command:
// timeout takes its first word as the program, and the quoted arguments follow its last word.
CProgramRun RunProgramWith(const std::string& strProgram, const std::string& strDirectory,
                           const std::vector<std::string>& vecArguments, const std::string& strInput,
                           int nTimeoutSeconds, bool bNoInput)
{
    std::string strArguments;
    for (const std::string& strArgument : vecArguments)
        strArguments += " " + ShellQuote(strArgument);
    // The redirected files live outside strDirectory, so a snapshot of that directory shows only
    // what the program itself did. The object must live until both outputs are read.
    CScratchDirectory io(false);
    const std::string strInputFile = io.File("stdin");
    WriteFileText(strInputFile, strInput);
    const std::string strCommand = strProgram.empty() ? ShellQuote(REGBENCH_EXECUTABLE) : strProgram;
    // If cd fails, nothing after && runs and no output files appear, so both outputs read as
    // empty. At the limit timeout sends SIGTERM, and SIGKILL 5 seconds later if the program still
    // runs.
    const std::string strShellCommand = "cd " + ShellQuote(strDirectory) +
                                        " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout -k 5 " +
                                        std::to_string(nTimeoutSeconds) + " " + strCommand + strArguments + " < " +
                                        (bNoInput ? std::string("/dev/null") : ShellQuote(strInputFile)) + " > " +
                                        ShellQuote(io.File("stdout")) + " 2> " + ShellQuote(io.File("stderr"));
    const int nStatus = std::system(strShellCommand.c_str());
    CProgramRun run;
    // Exit codes lie between 0 and 255, so -1 cannot be confused with one; it means that the shell
    // did not exit normally.
    run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    // A program that itself exits with 124 would also read as timed out, so that code is not
    // usable as a result of its own.
    run.bTimedOut = run.nExitCode == kTimeoutExitCode;
    run.strStdout = ReadFileText(io.File("stdout"));
    run.strStderr = ReadFileText(io.File("stderr"));
    return run;
}
}

CProgramRun RunProgram(const std::string& strDirectory, const std::string& strInput, int nTimeoutSeconds,
                       bool bNoInput)
{
    return RunProgramWith("", strDirectory, {}, strInput, nTimeoutSeconds, bNoInput);
}

CProgramRun RunProgramVia(const std::string& strCommand, const std::string& strDirectory, const std::string& strInput,
                          int nTimeoutSeconds, bool bNoInput)
{
    return RunProgramWith(strCommand, strDirectory, {}, strInput, nTimeoutSeconds, bNoInput);
}

CProgramRun RunCommand(const std::string& strDirectory, const std::vector<std::string>& vecArguments,
                       int nTimeoutSeconds, const std::string& strProgram)
{
    // The empty input is only a placeholder, since bNoInput connects standard input to /dev/null.
    return RunProgramWith(strProgram, strDirectory, vecArguments, "", nTimeoutSeconds, true);
}

// The shell expands nothing inside single quotes, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens a new one. it's becomes 'it'\''s', and empty text
// becomes '', which still counts as an argument.
std::string ShellQuote(const std::string& strText)
{
    std::string strQuoted = "'";
    for (char ch : strText)
        strQuoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return strQuoted + "'";
}

namespace
{
// Enough of a console to see where a run went wrong, and little enough to read.
const size_t kShownOutput = 2000;

// An output of 2500 characters is cut to start at 500. The comparison comes first because the
// unsigned subtraction would wrap for a shorter one, which is returned whole.
std::string OutputEnd(const std::string& strOutput)
{
    return strOutput.substr(strOutput.size() > kShownOutput ? strOutput.size() - kShownOutput : 0);
}
}

::testing::AssertionResult ExitedWith(const CProgramRun& run, int nExpected)
{
    // Tested before the exit code, so a timeout is named as such and not as a plain 124.
    if (run.bTimedOut)
        return ::testing::AssertionFailure() << "the program timed out; stdout ends with:\n"
                                             << OutputEnd(run.strStdout);
    if (run.nExitCode != nExpected)
        return ::testing::AssertionFailure() << "exit code " << run.nExitCode << " in place of " << nExpected
                                             << "; stdout ends with:\n"
                                             << OutputEnd(run.strStdout) << "\nstderr:\n"
                                             << run.strStderr;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Finished(const CProgramRun& run)
{
    return ExitedWith(run, 0);
}

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty strPart matches at every position and at the end, 4 times in "abc".
size_t CountOccurrences(const std::string& strText, const std::string& strPart)
{
    size_t nCount = 0;
    for (size_t nPos = strText.find(strPart); nPos != std::string::npos; nPos = strText.find(strPart, nPos + 1))
        nCount++;
    return nCount;
}

bool EndsWith(const std::string& strText, const std::string& strEnd)
{
    // The length test must come first: it keeps the unsigned subtraction from wrapping when strEnd
    // is the longer one.
    return strText.size() >= strEnd.size() &&
           strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}
