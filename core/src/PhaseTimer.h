#pragma once

#include "regcore/PhaseTimes.h"

#ifdef REGCORE_PHASE_TIMES
#include <chrono>

// Adds the time from its construction to its destruction to a phase of the registration
// that runs on this thread, if one is being recorded.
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

// Clears times and makes the timers of this thread add to them until it goes out of
// scope: the pixel passes are free functions, and a registration runs on one thread, so
// the record it fills reaches them through a thread-local pointer, restored on the way
// out, that no other registration sees.
class CPhaseRecording
{
public:
    explicit CPhaseRecording(CPhaseTimes& times);
    ~CPhaseRecording();
    CPhaseRecording(const CPhaseRecording&) = delete;
    CPhaseRecording& operator=(const CPhaseRecording&) = delete;

private:
    CPhaseTimes* pPrevious;
};
