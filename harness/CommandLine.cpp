#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "GuardedRun.h"
#include "regcore/CpuTier.h"

namespace
{
using CAddCommand = void (*)(CLI::App& app, CCommandAction& action);

// Every subcommand, in the order --help lists them.
const CAddCommand kCommands[] = {AddDemoCommand, AddPerfCommand, AddCheckCommand, AddSweepCommand,
                                   AddRegisterCommand};

// "regbench" and the subcommand that was named, if any.
std::string CommandName(CLI::App& app)
{
    const std::vector<CLI::App*> vecCommands = app.get_subcommands();
    return vecCommands.empty() ? app.get_name() : app.get_name() + " " + vecCommands.front()->get_name();
}

// The first argument that is no option names the subcommand (regbench's own options
// take no values); empty when it is one, else the usage error's message. CLI11 would
// say only that a subcommand is required.
std::string UnknownSubcommand(CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
    {
        if (argv[i][0] == '-')
            continue;
        std::string strKnown;
        for (const CLI::App* pCommand : app.get_subcommands({}))
        {
            if (pCommand->get_name() == argv[i])
                return "";
            strKnown += (strKnown.empty() ? "" : ", ") + pCommand->get_name();
        }
        return std::string("unknown subcommand '") + argv[i] + "' (known: " + strKnown + ")";
    }
    return "";
}

// Standard output written to its end; otherwise one line on standard error and the
// status of a run that could not be done, since a script reading it lost what it printed.
int CheckStandardOutput(const std::string& strCommand, int nStatus)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return nStatus;
    // errno tells why when the flush failed; an earlier write's failure left only ferror.
    std::fprintf(stderr, "%s: cannot write standard output%s%s\n", strCommand.c_str(), errno != 0 ? ": " : "",
                 errno != 0 ? std::strerror(errno) : "");
    return nStatus == kExitDone ? kExitFailed : nStatus;
}

int ParseAndRun(CLI::App& app, CCommandAction& action, int argc, char** argv)
{
    const std::string strUnknown = UnknownSubcommand(app, argc, argv);
    if (!strUnknown.empty())
        return UsageError(app.get_name(), strUnknown);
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
}

int RunCommandLine(int argc, char** argv)
{
    CLI::App app("A test bench for rigid image registration. Without arguments it offers its\n"
                 "modes in a menu; with a subcommand it runs that mode and exits.",
                 "regbench");
    app.footer("Exit status: 0 when the run completed, 1 when it could not, 2 for a usage error.\n"
               "Each subcommand has its own --help.");
    app.set_version_flag("--version", [] {
        return std::string("regbench " REGBENCH_VERSION "\nvector kernels: ") + regcore::activeCpuTier() +
               " (available: " + regcore::availableCpuTiers() + ")";
    });
    app.require_subcommand(1);
    CCommandAction action;
    for (CAddCommand pfnAdd : kCommands)
        pfnAdd(app, action);
    const int nStatus = ParseAndRun(app, action, argc, argv);
    return CheckStandardOutput(CommandName(app), nStatus);
}

int UsageError(const std::string& strCommand, const std::string& strMessage)
{
    std::fprintf(stderr, "%s: %s (see %s --help)\n", strCommand.c_str(), strMessage.c_str(), strCommand.c_str());
    return kExitUsage;
}
