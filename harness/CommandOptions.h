#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "RunFiles.h"
#include "RunPaths.h"

// The options that several subcommands share, and what they decide before a run.
struct CCommandSettings
{
    // "regbench demo" and the like, for the messages.
    std::string strCommand;
    CRunFiles files;
    // A seed in place of the clock's seconds; negative for the clock.
    int64_t nSeed = -1;
    bool bNoWindows = false;
};

// Every integer option's check: a whole number from nMin to nMax in decimal digits
// alone. Leading zeros are decimal (010 is ten), where CLI11 would read 010 as octal and
// 0x10 as hex; a sign, a hex prefix or a blank is refused. Shown in the help as CLI11's
// range is: "INT in [nMin - nMax]".
CLI::Validator WholeNumber(uint64_t nMin, uint64_t nMax);

// An output's name as given: empty is refused (a file cannot be made under no name).
extern const CLI::Validator kOutputName;

// A decimal number, the whole of strValue: digits, a point, an exponent and signs;
// false for a hex float, "inf", "nan", blanks or anything after the number.
bool ParseDecimalNumber(const std::string& strValue, double& dValue);

// The elements of a comma-separated list; false when one is empty ("", ",", "2,",
// "2,,4"), which CLI11's own splitting would drop without a word.
bool SplitList(const std::string& strList, std::vector<std::string>& vecElements);

// The options that several subcommands share, each added by one builder, so that every
// subcommand names, checks and explains it alike. Each returns its option for what a
// subcommand adds to it (a default shown, an option it excludes).
CLI::Option* AddPictureOption(CLI::App& command, std::string& strPicture);
// --picture, repeatable: the pictures in the order given.
CLI::Option* AddPicturesOption(CLI::App& command, std::vector<std::string>& vecPictures);
// The seed in place of the clock's seconds, 32 bits as srand takes them.
CLI::Option* AddSeedOption(CLI::App& command, int64_t& nSeed);
// A seed of 64 bits with a default of its own, shown in the help.
CLI::Option* AddSeedOption(CLI::App& command, uint64_t& nSeed, const std::string& strHelp);
CLI::Option* AddThreadsOption(CLI::App& command, int& nThreads, int nMax, const std::string& strHelp);
// A file written (--csv FILE) or a directory written into (--plot DIR), by its name.
CLI::Option* AddOutputFileOption(CLI::App& command, const std::string& strName, std::string& strFile,
                                 const std::string& strHelp);
CLI::Option* AddOutputDirectoryOption(CLI::App& command, const std::string& strName, std::string& strDirectory,
                                      const std::string& strHelp);
// --output DIR; strFiles names the files that go there, for the help.
CLI::Option* AddOutputOption(CLI::App& command, std::string& strOutputDir, const std::string& strFiles);
CLI::Option* AddNoWindowsOption(CLI::App& command, bool& bNoWindows);

// The seed given, or the clock's seconds as the menu's modes take them.
int64_t SeedOf(const CCommandSettings& settings);

// What the options cannot check while parsing, in the one line of a usage error: no
// output is an input or another output (CheckRunPaths), the directories of
// paths.vecDirectories exist or can be made. kExitDone when the run may start,
// otherwise the status of the usage error it printed.
int PrepareRunPaths(const std::string& strCommand, const CRunPaths& paths);

// PrepareRunPaths with the output directory, after the picture's check: it exists (CLI11
// checks no default that was not given, so the default Koala.jpg is checked here, and
// with it any picture given). Applies --no-windows.
int PrepareRun(const CCommandSettings& settings, const CRunPaths& paths);
