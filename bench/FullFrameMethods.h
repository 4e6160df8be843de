#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "FullFrames.h"
#include "regcore/PhaseTimes.h"

// One way of registering the full frames' moving frames onto their reference, frame by
// frame: Run(i) registers frame i and writes its warp (reference to moving positions)
// and phase times (null for a method that times none); false when it reports a failure.
struct CFrameMethod
{
    std::string strName;
    int nThreads = 0;
    // The library's own registration, whose every miss fails the run.
    bool bFace = false;
    // At most this many frames (the slow methods take fewer).
    int nMaxFrames = 0;
    // Back to the state before the first frame (the Registrar forgets its reference).
    std::function<void()> restart;
    std::function<bool(int, cv::Matx33d&, const CPhaseTimes*&)> run;
};

// registerImages (rigid, automatic levels) with the face's threads 1 and 0 (all cores,
// cv::setNumThreads matching), one Registrar over the series with each, OpenCV's ECC coarse to fine over four levels, and ORB + RANSAC alone at
// full size and, for frames taller than 480, at a reduced size about 240 high.
// The methods keep references to frames.
std::vector<CFrameMethod> FullFrameMethods(const CFullFrames& frames, int nEccFrames);
