#include "CommandOptions.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "Commands.h"
#include "Windows.h"

namespace fs = std::filesystem;

namespace
{
// time() gives the menu's seeds; srand takes 32 bits of them.
const int64_t kMaxSeed = 4294967295LL;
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
        ->check(CLI::Range((int64_t)0, kMaxSeed));
}

void AddOutputOption(CLI::App& command, CCommandSettings& settings, const std::string& strFiles)
{
    command
        .add_option("--output", settings.files.strOutputDir,
                    "The directory of " + strFiles + ", made if missing (default: here)")
        ->type_name("DIR");
}

void AddNoWindowsOption(CLI::App& command, CCommandSettings& settings)
{
    command.add_flag("--no-windows", settings.bNoWindows, "Shows no windows and waits for no key");
}

int64_t SeedOf(const CCommandSettings& settings)
{
    return settings.nSeed >= 0 ? settings.nSeed : (int64_t)std::time(NULL);
}

int PrepareRun(const CCommandSettings& settings)
{
    std::error_code error;
    if (!fs::exists(settings.files.strPicture, error))
        return UsageError(settings.strCommand, "--picture: no such file: " + settings.files.strPicture);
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
