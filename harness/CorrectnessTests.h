#pragma once

#include <string>

class CPictureLoader;

// The self-checks of the core behind CTest's five Test operations. Each builds its own
// models, aligners and monitors, prints one line at its first failed check and returns
// false there, and prints nothing when it passes.

bool CheckPixelMapping3DOF();
// The two that read the picture, in gray, with the run's loader.
bool CheckInterpolatePixel(const std::string& strPicture, CPictureLoader& pictures);
bool CheckWarpImageI2(const std::string& strPicture, CPictureLoader& pictures);
bool CheckIsInnerLoopReady();
bool CheckIsReady();
