#pragma once

#include <string>
#include <vector>

#include "RegistrationMethods.h"

// How far each method reaches: for each shift length, nTrials motions shifted by that
// length in a random direction and rotated by an angle drawn uniformly from
// +-(shift / 2) degrees, made from the picture by the scene synthesis of the
// performance test; a registration succeeds when it reports success and its
// control-point error is below 1 pixel.

struct CCaptureMethod
{
    std::string strName;
    CRegistrationMethod* pMethod;
};

// The shift lengths of the table, in pixels.
const std::vector<int>& CaptureShifts();

// Registers every motion with every method, untimed, and prints one row per shift
// with each method's success rate. False when the picture cannot make the scenes.
bool PrintCaptureRange(const char* szPictureFile, int nTrials, const std::vector<CCaptureMethod>& vecMethods);
