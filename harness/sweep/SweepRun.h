#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "SweepPlan.h"
#include "SweepRow.h"

// Runs the registrations of the plan's shard on the pictures that hold the scene
// rectangle, on the settings' threads (0: every core), and hands each row to fnRow on
// the calling thread, in index order. The rows are the same whatever the thread count,
// apart from dSeconds. Only a batch of a few scenes per thread is held at a time.
void RunSweep(const CSweepPlan& plan, const std::function<void(const CSweepRow&)>& fnRow);

// The same, every row collected: for sweeps small enough to hold.
std::vector<CSweepRow> RunSweep(const CSweepPlan& plan);
