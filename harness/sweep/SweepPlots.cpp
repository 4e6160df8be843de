/*
 * Draws the plots by running gnuplot as a child process in a staging directory.
 * PreparePlotDirectory checks the conditions cheaply beforehand; WriteSweepPlots does the work: it
 * stages tables and script, runs gnuplot there, and commits the files by name only after a zero
 * exit status. The list of names built up on the way decides what is committed, so the log stays
 * out of it. Failures come back as false with one line in strError.
 */
#include "SweepPlots.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SweepPlotScript.h"
#include "SweepPlotTables.h"
#include "SweepStagedFiles.h"

extern char** environ;

const char* const kSweepPlotFiles[3] = {"sweep-success.png", "sweep-error.png", "sweep-time.png"};
const char* const kSweepPlotVectorFiles[3] = {"sweep-success.svg", "sweep-error.svg", "sweep-time.svg"};
// The two lists above, the four table names of SweepPlotTables and the script: 3 + 3 + 4 + 1 = 11.
// These are the names WriteSweepPlots commits, so a new output must be added here as well.
const char* const kSweepPlotDirectoryFiles[11] = {
    "sweep-success.png",   "sweep-error.png", "sweep-time.png", "sweep-success.svg", "sweep-error.svg",
    "sweep-time.svg",      "sweep-success.dat", "sweep-error-median.dat", "sweep-error-p90.dat", "sweep-time.dat",
    "sweep-plots.gp"};

namespace
{
const char* const kScriptFile = "sweep-plots.gp";
// gnuplot's messages, kept in the private directory: the last line says why it failed.
const char* const kLogFile = "gnuplot.log";
const char* const kGnuplot = "gnuplot";

bool IsExecutableFile(const std::string& strPath)
{
    struct stat status;
    // The regular file test matters because a directory also passes X_OK, where it means
    // permission to enter. stat follows symbolic links, so a link to the program counts.
    return stat(strPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(strPath.c_str(), X_OK) == 0;
}

// As posix_spawnp looks for it: in each directory of PATH.
bool GnuplotOnPath()
{
    const char* szPath = std::getenv("PATH");
    std::istringstream stream(szPath == NULL ? "" : szPath);
    std::string strDir;
    while (std::getline(stream, strDir, ':'))
        if (IsExecutableFile((strDir.empty() ? std::string(".") : strDir) + "/" + kGnuplot))
            return true;
    return false;
}

// gnuplot with an argument vector of constants, in strDir, its messages into the log
// there; its exit status, or -1 when it cannot be started.
int RunGnuplot(const std::string& strDir)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added. The directory change comes first
    // so that the relative log name opens in strDir, and it leaves the working directory of this
    // process alone.
    posix_spawn_file_actions_addchdir_np(&actions, strDir.c_str());
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, kLogFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawnp takes pointers to non-const char, so the arguments are local arrays rather than
    // literals; they repeat kGnuplot and kScriptFile and must match them.
    char szProgram[] = "gnuplot";
    char szScript[] = "sweep-plots.gp";
    char* vecArgs[] = {szProgram, szScript, NULL};
    pid_t nPid = 0;
    const int nError = posix_spawnp(&nPid, szProgram, &actions, NULL, vecArgs, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0)
        return -1;
    int nStatus = 0;
    // A signal can interrupt the wait before the child ends; giving up then would leave the child
    // unreaped and its files incomplete.
    while (waitpid(nPid, &nStatus, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A gnuplot killed by a signal has no exit status and also gives -1.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Skips empty lines, so trailing blank ones do not hide the message. A file that cannot be opened
// gives an empty string, which the caller leaves out of its error.
std::string LastLine(const std::string& strFile)
{
    std::ifstream file(strFile);
    std::string strLine;
    std::string strLast;
    while (std::getline(file, strLine))
        if (!strLine.empty())
            strLast = strLine;
    return strLast;
}

bool MakePlotDirectory(const std::string& strDir, std::string& strError)
{
    std::error_code error;
    std::filesystem::create_directories(strDir, error);
    // The result of the creation is not consulted: what counts is that a directory is there
    // afterwards, whether new or already present.
    if (std::filesystem::is_directory(strDir, error))
        return true;
    strError = "cannot make the plot directory " + strDir;
    return false;
}

// Writes the tables and then the script, appending their names to vecNames for the later commit.
// Subjects are collected in group order because the script pairs them with the tables' blocks.
bool StageTables(CStagedFiles& staged, const CSweepSummary& summary, std::vector<std::string>& vecNames)
{
    const std::vector<CPlotGroup> vecGroups = SweepPlotGroups(summary);
    const std::vector<CPlotTable> vecTables = SweepPlotTables(summary, vecGroups);
    std::vector<std::string> vecSubjects;
    for (const CPlotGroup& group : vecGroups)
        vecSubjects.push_back(group.strSubject);
    for (const CPlotTable& table : vecTables)
    {
        if (!staged.Write(table.strFile, FormatPlotTable(summary, table)))
            return false;
        vecNames.push_back(table.strFile);
    }
    vecNames.push_back(kScriptFile);
    return staged.Write(kScriptFile, SweepPlotScript(summary.Shifts(), summary.Methods(), vecTables, vecSubjects));
}
}

bool PreparePlotDirectory(const std::string& strDir, std::string& strError)
{
    if (!MakePlotDirectory(strDir, strError))
        return false;
    if (!DirectoryTakesNewFiles(strDir))
    {
        strError = "cannot write in the plot directory " + strDir;
        return false;
    }
    if (GnuplotOnPath())
        return true;
    strError = "cannot run gnuplot (Debian: gnuplot-nox)";
    return false;
}

bool WriteSweepPlots(const CSweepSummary& summary, const std::string& strDir, std::string& strError)
{
    if (!MakePlotDirectory(strDir, strError))
        return false;
    CStagedFiles staged(strDir);
    std::vector<std::string> vecNames;
    if (!staged.Open() || !StageTables(staged, summary, vecNames))
    {
        strError = "cannot write the plot data in " + strDir;
        return false;
    }
    const int nStatus = RunGnuplot(staged.StagingPath());
    if (nStatus != 0)
    {
        const std::string strWhy = LastLine(staged.StagingPath() + "/" + kLogFile);
        strError = nStatus < 0 ? "cannot run gnuplot (Debian: gnuplot-nox)"
                               : "gnuplot failed on the plots in " + strDir + (strWhy.empty() ? "" : ": " + strWhy);
        return false;
    }
    // The picture names join the list only now, since gnuplot has just drawn them beside the
    // staged data.
    vecNames.insert(vecNames.end(), std::begin(kSweepPlotFiles), std::end(kSweepPlotFiles));
    vecNames.insert(vecNames.end(), std::begin(kSweepPlotVectorFiles), std::end(kSweepPlotVectorFiles));
    if (staged.Commit(vecNames))
        return true;
    strError = "cannot put the plots in " + strDir;
    return false;
}
