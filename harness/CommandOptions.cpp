#include "CommandOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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

CLI::Validator WholeNumber(uint64_t nMin, uint64_t nMax)
{
    const std::string strRange = std::to_string(nMin) + " to " + std::to_string(nMax);
    return CLI::Validator(
        [nMin, nMax, strRange](std::string& strValue) {
            uint64_t nValue = 0;
            const char* szEnd = strValue.data() + strValue.size();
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
    if (strValue.empty() || strValue.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return false;
    char* szEnd = NULL;
    dValue = std::strtod(strValue.c_str(), &szEnd);
    return *szEnd == '\0' && std::isfinite(dValue);
}

bool SplitList(const std::string& strList, std::vector<std::string>& vecElements)
{
    vecElements.clear();
    size_t nStart = 0;
    for (;;)
    {
        const size_t nComma = strList.find(',', nStart);
        vecElements.push_back(strList.substr(nStart, nComma == std::string::npos ? nComma : nComma - nStart));
        if (vecElements.back().empty())
            return false;
        if (nComma == std::string::npos)
            return true;
        nStart = nComma + 1;
    }
}

void AddPictureOption(CLI::App& command, CCommandSettings& settings)
{
    command.add_option("--picture", settings.files.strPicture, "The picture the scenes are made from")
        ->type_name("PATH")
        ->capture_default_str();
}

void AddSeedOption(CLI::App& command, CCommandSettings& settings)
{
    command
        .add_option("--seed", settings.nSeed,
                    "Seeds the random motions in place of the clock, to repeat a run")
        ->type_name("N")
        ->transform(WholeNumber(0, kMaxSeed));
}

void AddOutputOption(CLI::App& command, CCommandSettings& settings, const std::string& strFiles)
{
    command
        .add_option("--output", settings.files.strOutputDir,
                    "The directory of " + strFiles + ", made if missing (default: here)")
        ->type_name("DIR")
        ->check(kOutputName);
}

void AddNoWindowsOption(CLI::App& command, CCommandSettings& settings)
{
    command.add_flag("--no-windows", settings.bNoWindows, "Shows no windows and waits for no key");
}

int64_t SeedOf(const CCommandSettings& settings)
{
    return settings.nSeed >= 0 ? settings.nSeed : (int64_t)std::time(NULL);
}

int PrepareRun(const CCommandSettings& settings, const CRunPaths& paths)
{
    std::error_code error;
    if (!fs::exists(settings.files.strPicture, error))
        return UsageError(settings.strCommand, "--picture: no such file: " + settings.files.strPicture);
    const std::string strProblem = CheckRunPaths(paths);
    if (!strProblem.empty())
        return UsageError(settings.strCommand, strProblem);
    const std::string& strOutputDir = settings.files.strOutputDir;
    if (!strOutputDir.empty())
    {
        fs::create_directories(strOutputDir, error);
        if (!fs::is_directory(strOutputDir, error))
            return UsageError(settings.strCommand, "--output: can't make the directory " + strOutputDir +
                              (error ? ": " + error.message() : std::string()));
    }
    WindowsSetEnabled(!settings.bNoWindows);
    return kExitDone;
}
