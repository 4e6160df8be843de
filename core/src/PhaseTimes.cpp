// The benchmark's per-phase times of Register.
#include "PhaseTimer.h"

#include <cstddef>

namespace
{
const char* const kPhaseNames[] = {"gradients (Sobel)", "packing, steepest descent, Hessian", "Hessian inverse",
                                   "warp",              "step sums",                          "solve",
                                   "storing the warped image"};
static_assert(sizeof(kPhaseNames) / sizeof(kPhaseNames[0]) == (size_t)RegistrationPhase::Count, "one name per phase");

double adSeconds[(int)RegistrationPhase::Count] = {};
}

#ifdef REGCORE_PHASE_TIMES
CPhaseTimer::~CPhaseTimer()
{
    adSeconds[(int)phase] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
#endif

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

void ResetPhaseTimes()
{
    for (double& dSeconds : adSeconds)
        dSeconds = 0;
}

double PhaseSeconds(RegistrationPhase phase)
{
    return adSeconds[(int)phase];
}
