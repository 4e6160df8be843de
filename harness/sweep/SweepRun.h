#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "SweepPictures.h"
#include "SweepRow.h"
#include "SweepSettings.h"

// Runs the registrations of the settings' shard on the pictures that hold the scene
// rectangle, on settings.nThreads threads (0: every core), and hands each row to fnRow
// on the calling thread, in index order. The rows are the same whatever the thread
// count, apart from dSeconds. Only a batch of a few scenes per thread is held at a time.
void RunSweep(const CSweepSettings& settings, const CSweepPictures& pictures,
              const std::function<void(const CSweepRow&)>& fnRow);

// The same, every row collected: for sweeps small enough to hold.
std::vector<CSweepRow> RunSweep(const CSweepSettings& settings, const CSweepPictures& pictures);

// Whether the settings' shard runs this scene: its own, of a picture the sweep uses.
bool SweepSceneInShard(const CSweepSettings& settings, const CSweepPictures& pictures, size_t nScene);

// How many registrations the settings' shard runs on these pictures.
size_t SweepShardCount(const CSweepSettings& settings, const CSweepPictures& pictures);

// The indices of the registrations that the settings' shard runs on these pictures, ascending.
std::vector<size_t> SweepShardIndices(const CSweepSettings& settings, const CSweepPictures& pictures);
