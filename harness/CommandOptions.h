#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "RunFiles.h"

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

void AddPictureOption(CLI::App& command, CCommandSettings& settings);
void AddSeedOption(CLI::App& command, CCommandSettings& settings);
// strFiles names the files that go there, for the help.
void AddOutputOption(CLI::App& command, CCommandSettings& settings, const std::string& strFiles);
void AddNoWindowsOption(CLI::App& command, CCommandSettings& settings);

// The seed given, or the clock's seconds as the menu's modes take them.
int64_t SeedOf(const CCommandSettings& settings);

// What the options cannot check while parsing: the picture exists, the output
// directory exists or can be made. Applies --no-windows. kExitDone when the run may
// start, otherwise the status of the usage error it printed.
int PrepareRun(const CCommandSettings& settings);
