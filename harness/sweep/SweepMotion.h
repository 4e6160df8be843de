#pragma once

#include <cstdint>

#include "RandomMotions.h"

// The motion of one sweep scene: a shift of length fShift pixels in a uniformly
// random direction and an angle uniform in +-(fShift / 2) degrees. It depends on
// the seed, the shift and the trial alone, so that every thread, shard and method
// meets the same motion, and sweeps over other shift lists share it.
CMotion SweepMotion(uint64_t nSeed, float fShift, int nTrial);

// The key that seeds the scene's motion, and its distortions' draws.
uint64_t SweepSceneKey(uint64_t nSeed, float fShift, int nTrial);
