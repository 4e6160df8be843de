#pragma once

#include <vector>

#include "SweepPictures.h"
#include "SweepRow.h"
#include "SweepSettings.h"

// Runs the registrations of the settings' shard on the pictures that hold the scene
// rectangle, on settings.nThreads threads (0: every core). The rows come in index
// order and are the same whatever the thread count, apart from dSeconds.
std::vector<CSweepRow> RunSweep(const CSweepSettings& settings, const CSweepPictures& pictures);

// The indices of the registrations that the settings' shard runs on these pictures, ascending.
std::vector<size_t> SweepShardIndices(const CSweepSettings& settings, const CSweepPictures& pictures);
