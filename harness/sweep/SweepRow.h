#pragma once

#include <cstddef>
#include <string>

#include "RandomMotions.h"
#include "SweepIndex.h"

// The outcome of one registration of a sweep.
struct CSweepRow
{
    size_t nIndex = 0;
    CSweepPoint point = {0, 0, 0, 0, 0};
    CMotion motionTrue = {0, 0, 0};
    CMotion motionEstimate = {0, 0, 0};
    // Control-point error of the estimate, in pixels.
    float fError = 0;
    bool bSuccess = false;
    // -1 for a method without an iteration count.
    int nIterations = -1;
    // Processor seconds of the registration call.
    double dSeconds = 0;
    // How the registration ended or why it failed, in the method's words.
    std::string strEnd;
};

// A registration succeeds when the method reports no failure and its control-point
// error is below this many pixels (NaN fails).
const float kSweepSuccessPixels = 1.0f;
