// regbench demo: the step-by-step demo of menu choice 1, on any picture and seed.
#include <memory>

#include "CommandOptions.h"
#include "Commands.h"
#include "Test.h"

namespace
{
int RunDemo(const CCommandSettings& settings)
{
    // Naming the log as an output lets the path check refuse a run whose log would replace the
    // picture it reads.
    CRunPaths paths;
    paths.vecInputs.push_back({"--picture", settings.files.strPicture});
    paths.vecOutputs.push_back({"the log", settings.files.OutputPath("out.txt")});
    const int nStatus = PrepareRun(settings, paths);
    if (nStatus != kExitDone)
        return nStatus;
    CTest test(settings.files);
    // Seeds are limited to the 32 bits that srand takes.
    return test.RunStepByStepDemo((unsigned int)SeedOf(settings)) ? kExitDone : kExitFailed;
}
}

void AddDemoCommand(CLI::App& app, CCommandAction& action)
{
    // Shared, because CLI11 fills the settings during the parse, after this function has returned.
    auto pSettings = std::make_shared<CCommandSettings>();
    pSettings->strCommand = app.get_name() + " demo";
    CLI::App* pCommand = app.add_subcommand(
        "demo", "Registers one random motion step by step; logs each iteration to out.txt");
    AddPictureOption(*pCommand, pSettings->files.strPicture);
    AddSeedOption(*pCommand, pSettings->nSeed);
    AddOutputOption(*pCommand, pSettings->files.strOutputDir, "the log, out.txt");
    AddNoWindowsOption(*pCommand, pSettings->bNoWindows);
    // The callback only stores the action, which ParseAndRun calls once the parse has succeeded.
    // The inner lambda holds its own copy of the pointer, so the settings live as long as the
    // action.
    pCommand->callback([pSettings, &action] { action = [pSettings] { return RunDemo(*pSettings); }; });
}
