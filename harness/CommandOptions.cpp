/*
 * Builds the command-line options and value checks that subcommands share, and makes the checks
 * that must wait until parsing is over. The builders bind an option to the caller's variable by
 * reference, so that variable has to outlive the parse. After it, PrepareRun looks for the
 * picture, adds the output directory to the run's paths and passes them to PrepareRunPaths, which
 * makes directories only once CheckRunPaths has found no problem.
 */
#include "CommandOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "Commands.h"
#include "Windows.h"

namespace fs = std::filesystem;

namespace
{
// time() gives the menu's seeds; srand takes 32 bits of them.
const uint64_t kMaxSeed = 4294967295ULL;
}

const CLI::Validator kOutputName([](std::string& strName) { return strName.empty() ? "the name is empty" : ""; },
                                  "");

// Rewrites the value as well as checking it, so attach it with transform(): CLI11 drops the
// changes of a validator given to check(). An empty result means the value is accepted.
CLI::Validator WholeNumber(uint64_t nMin, uint64_t nMax)
{
    const std::string strRange = std::to_string(nMin) + " to " + std::to_string(nMax);
    return CLI::Validator(
        [nMin, nMax, strRange](std::string& strValue) {
            uint64_t nValue = 0;
            const char* szEnd = strValue.data() + strValue.size();
            // For an unsigned type from_chars takes no sign, blank or prefix: "0x10" stops at the
            // x, so ptr falls short of the end. A number past 64 bits is reported in ec instead of
            // wrapping round.
            const std::from_chars_result result = std::from_chars(strValue.data(), szEnd, nValue);
            if (strValue.empty() || result.ec != std::errc() || result.ptr != szEnd || nValue < nMin || nValue > nMax)
                return "Value " + strValue + " is not a whole number from " + strRange;
            // Without its leading zeros, so that CLI11 reads it as decimal.
            strValue = std::to_string(nValue);
            return std::string();
        },
        "INT in [" + std::to_string(nMin) + " - " + std::to_string(nMax) + "]");
}

bool ParseDecimalNumber(const std::string& strValue, double& dValue)
{
    // Keeps out what strtod would accept: hex floats, "inf", "nan" and leading blanks.
    if (strValue.empty() || strValue.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return false;
    char* szEnd = NULL;
    dValue = std::strtod(strValue.c_str(), &szEnd);
    // "5-" leaves the minus unread and fails on szEnd; "1e999" is read whole but overflows to
    // infinity and fails on isfinite.
    return *szEnd == '\0' && std::isfinite(dValue);
}

bool SplitList(const std::string& strList, std::vector<std::string>& vecElements)
{
    vecElements.clear();
    size_t nStart = 0;
    for (;;)
    {
        const size_t nComma = strList.find(',', nStart);
        // With no comma left, npos as the length takes the rest. After "2," nStart equals the
        // list's size, which substr allows, and the empty element is refused. On false the
        // elements found so far stay in vecElements.
        vecElements.push_back(strList.substr(nStart, nComma == std::string::npos ? nComma : nComma - nStart));
        if (vecElements.back().empty())
            return false;
        if (nComma == std::string::npos)
            return true;
        nStart = nComma + 1;
    }
}

CLI::Option* AddPictureOption(CLI::App& command, std::string& strPicture)
{
    return command.add_option("--picture", strPicture, "The picture the scenes are made from")
        ->type_name("PATH")
        ->capture_default_str();
}

CLI::Option* AddPicturesOption(CLI::App& command, std::vector<std::string>& vecPictures)
{
    // expected(1) gives each --picture one value; a vector option would otherwise also take the
    // arguments after it.
    return command
        .add_option("--picture", vecPictures, "A picture the scenes are made from; repeat the option for more")
        ->type_name("PATH")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->capture_default_str();
}

CLI::Option* AddSeedOption(CLI::App& command, int64_t& nSeed)
{
    // The lower bound of 0 keeps the negative values free to mean that no seed was given.
    return command
        .add_option("--seed", nSeed, "Seeds the random motions in place of the clock, to repeat a run")
        ->type_name("N")
        ->transform(WholeNumber(0, kMaxSeed));
}

CLI::Option* AddSeedOption(CLI::App& command, uint64_t& nSeed, const std::string& strHelp)
{
    return command.add_option("--seed", nSeed, strHelp)
        ->type_name("N")
        ->transform(WholeNumber(0, std::numeric_limits<uint64_t>::max()))
        ->capture_default_str();
}

CLI::Option* AddThreadsOption(CLI::App& command, int& nThreads, int nMax, const std::string& strHelp)
{
    // nMax must not be negative: it is converted to unsigned and would become a huge limit.
    return command.add_option("--threads", nThreads, strHelp)->type_name("N")->transform(WholeNumber(0, nMax));
}

CLI::Option* AddOutputFileOption(CLI::App& command, const std::string& strName, std::string& strFile,
                                 const std::string& strHelp)
{
    return command.add_option(strName, strFile, strHelp)->type_name("FILE")->check(kOutputName);
}

CLI::Option* AddOutputDirectoryOption(CLI::App& command, const std::string& strName, std::string& strDirectory,
                                      const std::string& strHelp)
{
    return command.add_option(strName, strDirectory, strHelp)->type_name("DIR")->check(kOutputName);
}

CLI::Option* AddOutputOption(CLI::App& command, std::string& strOutputDir, const std::string& strFiles)
{
    return AddOutputDirectoryOption(command, "--output", strOutputDir,
                                    "The directory of " + strFiles + ", made if missing (default: here)");
}

CLI::Option* AddNoWindowsOption(CLI::App& command, bool& bNoWindows)
{
    return command.add_flag("--no-windows", bNoWindows, "Shows no windows and waits for no key");
}

int64_t SeedOf(const CCommandSettings& settings)
{
    // Zero counts as a given seed. Without one, each call reads the clock again, so take the seed
    // once per run.
    return settings.nSeed >= 0 ? settings.nSeed : (int64_t)std::time(NULL);
}

int PrepareRunPaths(const std::string& strCommand, const CRunPaths& paths)
{
    const std::string strProblem = CheckRunPaths(paths);
    if (!strProblem.empty())
        return UsageError(strCommand, strProblem);
    for (const CRunPath& directory : paths.vecDirectories)
    {
        std::error_code error;
        fs::create_directories(directory.strPath, error);
        // The directory's presence decides, since create_directories also returns false for one
        // that already exists. Directories made before a failing one are left in place.
        if (!fs::is_directory(directory.strPath, error))
            return UsageError(strCommand, directory.strRole + ": can't make the directory " + directory.strPath +
                                              (error ? ": " + error.message() : std::string()));
    }
    return kExitDone;
}

int PrepareRun(const CCommandSettings& settings, const CRunPaths& paths)
{
    std::error_code error;
    if (!fs::exists(settings.files.strPicture, error))
        return UsageError(settings.strCommand, "--picture: no such file: " + settings.files.strPicture);
    CRunPaths withOutput = paths;
    // An empty name stands for the current directory, so there is nothing to make.
    if (!settings.files.strOutputDir.empty())
        withOutput.vecDirectories.push_back({"--output", settings.files.strOutputDir});
    const int nStatus = PrepareRunPaths(settings.strCommand, withOutput);
    if (nStatus != kExitDone)
        return nStatus;
    WindowsSetEnabled(!settings.bNoWindows);
    return kExitDone;
}
