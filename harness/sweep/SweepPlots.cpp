#include "SweepPlots.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const char* const kSweepPlotFiles[3] = {"sweep-success.png", "sweep-error.png", "sweep-time.png"};
const char* const kSweepPlotDirectoryFiles[8] = {
    "sweep-success.png",      "sweep-error.png",   "sweep-time.png", "sweep-success.dat", "sweep-error-median.dat",
    "sweep-error-p90.dat", "sweep-time.dat", "sweep-plots.gp"};

namespace
{
const char* const kScriptFile = "sweep-plots.gp";

// Reads only the files written beside it, by relative names: nothing of the user's
// input reaches gnuplot's command language. Method names, the column headers, are
// the program's own.
const char* const kScript = R"gp(# Made by regbench sweep; run again with: gnuplot sweep-plots.gp
set terminal pngcairo size 640,400 font ",10"
set datafile missing "NaN"
set key autotitle columnheader outside right top vertical
set grid
set xlabel "shift (px)"

set output "sweep-success.png"
set title "Success rate against shift (control-point error below 1 px)"
set ylabel "success rate (%)"
set yrange [0:105]
plot for [i=2:*] "sweep-success.dat" using 1:i with linespoints linewidth 2

set output "sweep-error.png"
set title "Control-point error against shift: median (solid), 90th percentile (dashed)"
set ylabel "control-point error (px)"
set autoscale y
set logscale y
plot for [i=2:*] "sweep-error-median.dat" using 1:i with linespoints linewidth 2 linecolor i-1, \
     for [i=2:*] "sweep-error-p90.dat" using 1:i with lines dashtype 2 linewidth 1.5 linecolor i-1 notitle

set output "sweep-time.png"
set title "Processor time per registration against shift (median)"
set ylabel "processor time (ms)"
plot for [i=2:*] "sweep-time.dat" using 1:i with linespoints linewidth 2
)gp";

// One row per shift, one column per method.
bool WriteTable(const std::filesystem::path& pathFile, const CSweepSummary& summary,
                const std::function<double(int, int)>& value)
{
    std::ofstream file(pathFile);
    file << "shift";
    for (const std::string& strMethod : summary.Methods())
        file << ' ' << strMethod;
    file << '\n';
    for (size_t s = 0; s < summary.Shifts().size(); s++)
    {
        char szValue[32];
        std::snprintf(szValue, sizeof szValue, "%g", summary.Shifts()[s]);
        file << szValue;
        for (size_t m = 0; m < summary.Methods().size(); m++)
        {
            const double dValue = value((int)m, (int)s);
            std::snprintf(szValue, sizeof szValue, "%.6g", dValue);
            file << ' ' << (std::isnan(dValue) ? "NaN" : szValue);
        }
        file << '\n';
    }
    file.close();
    return !file.fail();
}

bool WriteTables(const std::filesystem::path& pathDir, const CSweepSummary& summary)
{
    const auto success = [&summary](int m, int s) { return summary.SuccessRate(m, s) * 100.0; };
    const auto median = [&summary](int m, int s) { return summary.ErrorQuantile(m, s, 0.5); };
    const auto p90 = [&summary](int m, int s) { return summary.ErrorQuantile(m, s, 0.9); };
    const auto time = [&summary](int m, int s) { return summary.SecondsQuantile(m, s, 0.5) * 1000.0; };
    return WriteTable(pathDir / "sweep-success.dat", summary, success) &&
           WriteTable(pathDir / "sweep-error-median.dat", summary, median) &&
           WriteTable(pathDir / "sweep-error-p90.dat", summary, p90) &&
           WriteTable(pathDir / "sweep-time.dat", summary, time);
}

// gnuplot with an argument vector of constants, in strDir; its exit status, or -1
// when it cannot be started.
int RunGnuplot(const std::string& strDir)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, strDir.c_str());
    char szProgram[] = "gnuplot";
    char szScript[] = "sweep-plots.gp";
    char* vecArgs[] = {szProgram, szScript, NULL};
    pid_t nPid = 0;
    const int nError = posix_spawnp(&nPid, szProgram, &actions, NULL, vecArgs, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0)
        return -1;
    int nStatus = 0;
    while (waitpid(nPid, &nStatus, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}
}

bool MakePlotDirectory(const std::string& strDir, std::string& strError)
{
    std::error_code error;
    std::filesystem::create_directories(strDir, error);
    if (std::filesystem::is_directory(strDir, error))
        return true;
    strError = "cannot make the plot directory " + strDir;
    return false;
}

bool WriteSweepPlots(const CSweepSummary& summary, const std::string& strDir, std::string& strError)
{
    if (!MakePlotDirectory(strDir, strError))
        return false;
    const std::filesystem::path pathDir(strDir);
    std::ofstream script(pathDir / kScriptFile);
    script << kScript;
    script.close();
    if (script.fail() || !WriteTables(pathDir, summary))
    {
        strError = "cannot write the plot data in " + strDir;
        return false;
    }
    const int nStatus = RunGnuplot(strDir);
    if (nStatus == 0)
        return true;
    strError = nStatus < 0 ? "cannot run gnuplot (Debian: gnuplot-nox)" : "gnuplot failed on the plots in " + strDir;
    return false;
}
