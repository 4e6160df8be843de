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

void AddPictureOption(CLI::App& command, CCommandSettings& settings);
void AddSeedOption(CLI::App& command, CCommandSettings& settings);
// strFiles names the files that go there, for the help.
void AddOutputOption(CLI::App& command, CCommandSettings& settings, const std::string& strFiles);
void AddNoWindowsOption(CLI::App& command, CCommandSettings& settings);

// The seed given, or the clock's seconds as the menu's modes take them.
int64_t SeedOf(const CCommandSettings& settings);

// What the options cannot check while parsing: the picture exists, no output is an
// input or another output (CheckRunPaths), the output directory exists or can be
// made. Applies --no-windows. kExitDone when the run may
// start, otherwise the status of the usage error it printed.
int PrepareRun(const CCommandSettings& settings, const CRunPaths& paths);
