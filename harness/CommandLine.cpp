#include "CommandLine.h"

#include <cstdio>

#include "Commands.h"
#include "GuardedRun.h"
#include "regcore/CpuTier.h"

namespace
{
using CAddCommand = void (*)(CLI::App& app, CCommandAction& action);

// Every subcommand, in the order --help lists them.
const CAddCommand kCommands[] = {AddDemoCommand, AddPerfCommand, AddCheckCommand, AddSweepCommand};

// "regbench" and the subcommand that was named, if any.
std::string CommandName(CLI::App& app)
{
    const std::vector<CLI::App*> vecCommands = app.get_subcommands();
    return vecCommands.empty() ? app.get_name() : app.get_name() + " " + vecCommands.front()->get_name();
}
}

int RunCommandLine(int argc, char** argv)
{
    CLI::App app("A test bench for rigid image registration. Without arguments it offers its\n"
                 "modes in a menu; with a subcommand it runs that mode and exits.",
                 "regbench");
    app.footer("Exit status: 0 when the run completed, 1 when it could not, 2 for a usage error.\n"
               "Each subcommand has its own --help.");
    app.set_version_flag("--version", [] {
        return std::string("regbench " REGBENCH_VERSION "\nvector kernels: ") + ActiveCpuTier() +
               " (available: " + AvailableCpuTiers() + ")";
    });
    app.require_subcommand(1);
    CCommandAction action;
    for (CAddCommand pfnAdd : kCommands)
        pfnAdd(app, action);
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // --help and --version end the parse too, successfully.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return app.exit(error);
        return UsageError(CommandName(app), error.what());
    }
    if (!action)
        return kExitUsage;
    int nStatus = kExitFailed;
    RunGuarded([&action, &nStatus] { nStatus = action(); });
    return nStatus;
}

int UsageError(const std::string& strCommand, const std::string& strMessage)
{
    std::fprintf(stderr, "%s: %s (see %s --help)\n", strCommand.c_str(), strMessage.c_str(), strCommand.c_str());
    return kExitUsage;
}
