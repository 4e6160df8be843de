#pragma once

#include <array>
#include <vector>

#include "regcore/PhaseTimes.h"

// Register's time per phase, one sample per registration, in a build that collects
// the phase times (REGBENCH_PHASE_TIMES); empty otherwise.
class CPhaseBreakdown
{
public:
    // Takes the phase times of a registration that took dSeconds in all; pTimes null
    // for a method that times no phase.
    void Add(double dSeconds, const CPhaseTimes* pTimes);
    void Merge(const CPhaseBreakdown& other);
    bool Empty() const { return vecSamples.empty(); }
    // One line per phase, and one for the rest of the registration's time: median and
    // mean milliseconds per registration and the share of the mean time.
    void Print(const char* szMethod) const;

private:
    // The phases, then the rest.
    static const int kColumns = (int)RegistrationPhase::Count + 1;
    std::vector<std::array<double, kColumns>> vecSamples;
};
