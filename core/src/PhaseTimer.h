#pragma once

#include "regcore/PhaseTimes.h"

#ifdef REGCORE_PHASE_TIMES
#include <chrono>

// Adds the time from its construction to its destruction to a phase.
class CPhaseTimer
{
public:
    explicit CPhaseTimer(RegistrationPhase timedPhase) : phase(timedPhase), start(std::chrono::steady_clock::now()) {}
    ~CPhaseTimer();
    CPhaseTimer(const CPhaseTimer&) = delete;
    CPhaseTimer& operator=(const CPhaseTimer&) = delete;

private:
    RegistrationPhase phase;
    std::chrono::steady_clock::time_point start;
};

#define REGCORE_TIME_PHASE(phase) const CPhaseTimer phaseTimer(RegistrationPhase::phase)
#else
// The normal build: no clock is read.
#define REGCORE_TIME_PHASE(phase) ((void)0)
#endif
