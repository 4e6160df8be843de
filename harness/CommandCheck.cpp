// regbench check: the self-checks of menu choice 3, on any picture.
#include <memory>

#include "CommandOptions.h"
#include "Commands.h"
#include "Console.h"
#include "Test.h"

namespace
{
int RunCheck(const CCommandSettings& settings)
{
    // The checks write nothing.
    const int nStatus = PrepareRun(settings, CRunPaths());
    if (nStatus != kExitDone)
        return nStatus;
    // The two checks that read the picture need one: where it cannot be used the loader
    // says why in its line and they are not run (the menu's choice 3 runs them anyway and
    // prints their assertion lines, as it always has).
    CTest test(settings.files);
    const bool bPicture = test.LoadsPicture();
    // Each check runs whatever the earlier ones found.
    bool bPassed = test.TestPixelMapping3DOF() && bPicture;
    if (bPicture)
    {
        bPassed = test.TestInterpolatePixel() && bPassed;
        bPassed = test.TestWarpImageI2() && bPassed;
    }
    bPassed = test.TestIsInnerLoopReady() && bPassed;
    bPassed = test.TestIsReady() && bPassed;
    ConsolePrint("Correctness test has finished.\n");
    return bPassed ? kExitDone : kExitFailed;
}
}

void AddCheckCommand(CLI::App& app, CCommandAction& action)
{
    auto pSettings = std::make_shared<CCommandSettings>();
    pSettings->strCommand = app.get_name() + " check";
    CLI::App* pCommand = app.add_subcommand(
        "check", "Runs the self-checks of the registration core; 1 when one fails");
    AddPictureOption(*pCommand, pSettings->files.strPicture);
    pCommand->callback([pSettings, &action] { action = [pSettings] { return RunCheck(*pSettings); }; });
}
