// The benchmark's per-phase times of Register.
#include "PhaseTimer.h"

#include <cstddef>

namespace
{
const char* const kPhaseNames[] = {"gradients (Sobel)", "packing, steepest descent, Hessian", "Hessian inverse",
                                   "warp",              "step sums",                          "solve",
                                   "storing the warped image"};
// The array takes its length from its initialisers, so a phase added without a name stops the
// build. Only the count is checked; the names must be kept in the enum's order by hand.
static_assert(sizeof(kPhaseNames) / sizeof(kPhaseNames[0]) == (size_t)RegistrationPhase::Count, "one name per phase");

#ifdef REGCORE_PHASE_TIMES
thread_local CPhaseTimes* pRecording = nullptr;
#endif
}

#ifdef REGCORE_PHASE_TIMES
CPhaseTimer::~CPhaseTimer()
{
    // The pointer is per thread, so a timer on a thread without a recording of its own adds
    // nothing. Adding, not assigning, lets a phase that runs many times accumulate.
    if (pRecording != nullptr)
        pRecording->adSeconds[(int)phase] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The initialiser saves the outer recording before the body replaces it, so recordings can nest;
// times must outlive this object.
CPhaseRecording::CPhaseRecording(CPhaseTimes& times) : pPrevious(pRecording)
{
    times = CPhaseTimes();
    pRecording = &times;
}

CPhaseRecording::~CPhaseRecording()
{
    pRecording = pPrevious;
}
#else
CPhaseRecording::CPhaseRecording(CPhaseTimes& times) : pPrevious(nullptr)
{
    // Cleared here too, so that a reused record reads as zeros, not as an earlier run's times.
    times = CPhaseTimes();
}

CPhaseRecording::~CPhaseRecording() = default;
#endif

double CPhaseTimes::Total() const
{
    double dTotal = 0;
    for (double dSeconds : adSeconds)
        dTotal += dSeconds;
    return dTotal;
}

const char* RegistrationPhaseName(RegistrationPhase phase)
{
    return kPhaseNames[(int)phase];
}

bool PhaseTimesCollected()
{
#ifdef REGCORE_PHASE_TIMES
    return true;
#else
    return false;
#endif
}
