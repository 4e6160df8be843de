// regbench: a console test bench for rigid image registration.
#include "CommandLine.h"
#include "Console.h"
#include "GuardedRun.h"
#include "StandardStreams.h"
#include "Test.h"

int main(int argc, char** argv)
{
    OpenMissingStandardStreams();
    // With arguments the program is a command for scripts; without, the menu.
    if (argc > 1)
        return RunCommandLine(argc, argv);
    CTest test;
    ConsolePrint("Select mode:\n");
    ConsolePrint(" 1 - Step-by-step image registration demo.\n");
    ConsolePrint(" 2 - Performance test.\n");
    ConsolePrint(" 3 - Misc. code correctness tests.\n");
    ConsolePrint("Your choice: >  ");

    // A choice that cannot be read counts as 0 and runs the correctness tests.
    const int nChoice = ConsoleReadChoice();
    // Whatever OpenCV cannot do (memory, sizes beyond its int fields) ends the mode with
    // one line, not the program with an abort.
    RunGuarded([&test, nChoice] {
        if (nChoice == 1)
        {
            ConsolePrint("Running step-by-step image registration demo.\n");
            test.RunStepByStepDemo();
        }
        else if (nChoice == 2)
        {
            ConsolePrint("Running performance test.\n");
            test.RunPerformanceTest();
        }
        else
        {
            ConsolePrint("Running code correctness tests.\n");
            test.TestPixelMapping3DOF();
            test.TestInterpolatePixel();
            test.TestWarpImageI2();
            test.TestIsInnerLoopReady();
            test.TestIsReady();
            ConsolePrint("Correctness test has finished.\n");
        }
    });
    ConsolePrint("Press any key to exit.\n");
    ConsoleWaitForKey();
    return 0;
}
