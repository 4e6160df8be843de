#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Helpers shared by the harness tests: scratch working directories, file reading
// and running the built program.

// The default picture, the reference results, the built program and the project's
// README, set by the build.
std::string PicturePath();
std::string TestDataPath(const std::string& strFileName);
std::string ExecutablePath();
std::string ReadmePath();

// A fresh directory under the system's temporary directory, removed with its
// content on destruction. With bWithPicture it holds a copy of the default picture
// as "Koala.jpg".
class CScratchDirectory
{
public:
    explicit CScratchDirectory(bool bWithPicture = true);
    ~CScratchDirectory();
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;

    const std::string& Path() const { return strPath; }
    std::string File(const std::string& strName) const { return strPath + "/" + strName; }

private:
    std::string strPath;
};

// Makes a directory the working directory for the lifetime of the object.
class CWorkingDirectory
{
public:
    explicit CWorkingDirectory(const std::string& strPath);
    ~CWorkingDirectory();
    CWorkingDirectory(const CWorkingDirectory&) = delete;
    CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;

private:
    std::string strPrevious;
};

bool FileExists(const std::string& strPath);
std::string ReadFileText(const std::string& strPath);
std::vector<std::string> ReadLines(const std::string& strPath);
std::vector<std::string> SplitLines(const std::string& strText);
void WriteFileText(const std::string& strPath, const std::string& strText);

// Every entry below a directory by relative path: its kind, permission bits and, for a
// file, its content.
using CDirectorySnapshot = std::map<std::string, std::string>;
CDirectorySnapshot TakeSnapshot(const std::string& strDirectory);
// The relative paths of every entry below a directory.
std::set<std::string> Entries(const std::string& strDirectory);

// What one run of the program did.
struct CProgramRun
{
    int nExitCode;
    bool bTimedOut;
    std::string strStdout;
    std::string strStderr;
};

// Runs the built program in strDirectory with no display, feeding strInput on
// standard input (or nothing at all when bNoInput), and ends it after nTimeoutSeconds.
CProgramRun RunProgram(const std::string& strDirectory, const std::string& strInput, int nTimeoutSeconds = 120,
                       bool bNoInput = false);

// As RunProgram, with the program started by strCommand, a shell command such as one
// that runs the program or a copy of it as another user; an empty command starts the
// built program directly.
CProgramRun RunProgramVia(const std::string& strCommand, const std::string& strDirectory, const std::string& strInput,
                          int nTimeoutSeconds = 120, bool bNoInput = false);

// strText in single quotes for the shell.
std::string ShellQuote(const std::string& strText);

// Runs the program with arguments, as a script does: in strDirectory, with no display
// and no input. strProgram is a shell command that starts it, as for RunProgramVia.
CProgramRun RunCommand(const std::string& strDirectory, const std::vector<std::string>& vecArguments,
                       int nTimeoutSeconds = 120, const std::string& strProgram = "");

// The run ended by itself with exit code nExpected; otherwise says how it ended, with
// the end of its stdout and its stderr.
::testing::AssertionResult ExitedWith(const CProgramRun& run, int nExpected);
// The run ended by itself with exit code 0.
::testing::AssertionResult Finished(const CProgramRun& run);

size_t CountOccurrences(const std::string& strText, const std::string& strPart);
bool EndsWith(const std::string& strText, const std::string& strEnd);

// Names the cases of a table after their szName.
template <typename TCase>
std::string CaseName(const ::testing::TestParamInfo<TCase>& info)
{
    return info.param.szName;
}
