// regbench: a console test bench for rigid image registration.
#include "Console.h"
#include "Test.h"

int main()
{
    CTest test;
    ConsolePrintWide(L"Select mode:\n");
    ConsolePrintWide(L" 1 - Step-by-step image registration demo.\n");
    ConsolePrintWide(L" 2 - Performance test.\n");
    ConsolePrintWide(L" 3 - Misc. code correctness tests.\n");
    ConsolePrintWide(L"Your choice: >  ");

    // A choice that cannot be read counts as 0 and runs the correctness tests.
    const int nChoice = ConsoleReadChoice();
    if (nChoice == 1)
    {
        ConsolePrintWide(L"Running step-by-step image registration demo.\n");
        test.RunStepByStepDemo();
    }
    else if (nChoice == 2)
    {
        ConsolePrintWide(L"Running performance test.\n");
        test.RunPerformanceTest();
    }
    else
    {
        ConsolePrintWide(L"Running code correctness tests.\n");
        test.TestPixelMapping3DOF();
        test.TestInterpolatePixel();
        test.TestWarpImageI2();
        test.TestIsInnerLoopReady();
        test.TestIsReady();
        ConsolePrintNarrow("Correctness test has finished.\n");
    }
    ConsolePrintWide(L"Press any key to exit.\n");
    ConsoleWaitForKey();
    return 0;
}
