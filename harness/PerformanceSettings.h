#pragma once

#include <functional>
#include <vector>

#include "RandomMotions.h"

// What the performance test runs. The defaults are the menu's: 100 experiments,
// angles of 3 degrees and offsets of 5 pixels standard deviation, passes 1 and 2.
struct CPerformanceSettings
{
    int nExperiments = kMotionCount;
    double dSigmaAngle = kAngleSigma;
    double dSigmaShift = kOffsetSigma;
    // The passes to run, each named by its limit of Gauss-Newton steps per outer iteration.
    std::vector<int> vecPasses{1, 2};
    // Called, when set, as a pass starts (0 done) and after every experiment, with the
    // pass, the experiments done and the experiments of a pass.
    std::function<void(int nPass, int nDone, int nTotal)> fnProgress;
};
