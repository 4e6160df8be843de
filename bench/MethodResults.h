#pragma once

#include <string>
#include <vector>

#include "PhaseBreakdown.h"

// The measurements of one method over a benchmark run: one time and one
// control-point accuracy per registration.
class CMethodResults
{
public:
    explicit CMethodResults(const std::string& strMethodName) : strName(strMethodName) {}

    // A registration fails when the method reports a failure or its estimate is
    // further than fMaxErrorPixels from the true motion (NaN included).
    void Add(double dSeconds, bool bRegistered, float fAccuracy, float fMaxErrorPixels);
    void Merge(const CMethodResults& other);

    const std::string& Name() const { return strName; }
    // Register's phases, in a build that times them.
    CPhaseBreakdown& Phases() { return phases; }
    const CPhaseBreakdown& Phases() const { return phases; }
    bool Empty() const { return vecSeconds.empty(); }
    size_t Count() const { return vecSeconds.size(); }
    int Failures() const { return nFailures; }
    double MedianSeconds() const;
    double MeanSeconds() const;
    // Over the registrations that the method reported as done.
    double MeanAccuracy() const;
    double MaxAccuracy() const;

private:
    std::string strName;
    std::vector<double> vecSeconds;
    std::vector<double> vecAccuracies;
    int nFailures = 0;
    CPhaseBreakdown phases;
};

// The table of all methods that ran, then ECC's median time over each Register variant's.
void PrintResultsTable(const std::vector<const CMethodResults*>& vecResults, const CMethodResults& ecc);
