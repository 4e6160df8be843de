#pragma once

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramTexts.h"

// What the scenarios print and write, parsed, with the checks that every run of them
// must pass whatever its input.

struct CSeriesSummary
{
    double dN;
    double dMin;
    double dMax;
    double dMean;
    double dSigma;
    double dS;
};

using CReport = std::array<CSeriesSummary, 3>;

// The report at strPath, every number finite.
::testing::AssertionResult ParseReport(const std::string& strPath, CReport& report);

// What the console of a scenario shows, parsed; every number is finite.
const int kExperimentCount = 100;
const int kLinesPerExperiment = 5;
const int kMaxOuterIterations = 100;

struct CDemoIteration
{
    int nIndex;
    std::string strError;
    double vecStep[3];
    double dAngle;
    std::string strMotion;
};

// The demo's console, parsed.
struct CDemoTranscript
{
    std::string strTrueLine;
    std::array<double, 3> vecTrue;
    std::vector<CDemoIteration> vecIterations;
    std::string strStopReason;
    double dPixelMatch;
    std::string strTrueParameters;
    std::array<double, 3> vecEstimated;
};

// A line that is strLabel followed by "RotAngle = ... OffsX = ... OffsY = ...": the
// angle in degrees and the two offsets in pixels.
bool ParseLabelledMotion(const std::string& strLine, const std::string& strLabel, std::array<double, 3>& vecMotion);
// One of the demo's iteration lines, "k. F=... wz=... tx=... ty=... angle=... offsx=... offsy=...".
bool ParseDemoIteration(const std::string& strLine, CDemoIteration& iteration);

// The demo's console after the menu: the true motion, the iteration lines, the stop
// reason and the three result lines.
::testing::AssertionResult ParseDemo(const std::string& strStdout, CDemoTranscript& demo);

// A demo that registered to a stop reason: the true motion, one line per iteration
// numbered from 0, the stop reason and the results, every number finite; the log holds
// the true motion and the error of every iteration.
::testing::AssertionResult DemoRanToTheEnd(const std::string& strStdout, const std::string& strLogPath,
                                           CDemoTranscript& demo);

struct CExperiment
{
    int nNumber;
    double dAccuracy;
    std::string strTrue;
    std::array<double, 3> vecTrue;
    std::array<double, 3> vecEstimated;
    double dTime;
};

// The five console lines of each of the 100 experiments of one pass, from vecLines[nFirst].
::testing::AssertionResult ParsePass(const std::vector<std::string>& vecLines, size_t nFirst,
                                     std::vector<CExperiment>& vecExperiments);
