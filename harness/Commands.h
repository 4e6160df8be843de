#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

// The subcommands of the command line. Each lives in a file of its own and registers
// itself on the app with its Add function; adding one is that file plus its line in
// kCommands (CommandLine.cpp) and below.

const int kExitDone = 0;
const int kExitFailed = 1;
const int kExitUsage = 2;

// What the parsed subcommand does: set by its parse callback, run once parsing has
// succeeded; returns the exit status.
using CCommandAction = std::function<int()>;

void AddDemoCommand(CLI::App& app, CCommandAction& action);
void AddPerfCommand(CLI::App& app, CCommandAction& action);
void AddCheckCommand(CLI::App& app, CCommandAction& action);
void AddSweepCommand(CLI::App& app, CCommandAction& action);
void AddRegisterCommand(CLI::App& app, CCommandAction& action);

// Prints the one line of a usage error on standard error, pointing to the help of
// the command given ("regbench" or "regbench perf"); returns kExitUsage.
int UsageError(const std::string& strCommand, const std::string& strMessage);
