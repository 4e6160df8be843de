#pragma once

#include <string>
#include <vector>

#include "ShownImages.h"

// The motions and steps that the scenarios print on the console.

// The demo's first line, "RotAngle = ... OffsX = ... OffsY = ...": its true motion.
bool ReadDemoTrueMotion(const std::string& strConsole, CPrintedMotion* pMotion);
// The step of each of the demo's iteration lines, in order.
std::vector<CStep> ReadDemoSteps(const std::string& strConsole);
// The motion of every line that begins with strLabel followed by
// "RotAngle = ... OffsX = ... OffsY = ...", in order.
std::vector<CPrintedMotion> ReadLabelledMotions(const std::string& strConsole, const std::string& strLabel);
