#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "SweepPlan.h"

// The record of a sweep beside its CSV (FILE.json for --csv FILE): what makes its rows
// ("sweep": program version, seed, shifts, trials, methods, the pictures with their
// sizes and SHA-256), the run ("run": shard, threads, command line) and the machine.
std::string SweepSidecarPath(const std::string& strCsvFile);

nlohmann::json SweepSidecar(const CSweepPlan& plan, const std::string& strVersion);

// Whether the shards' sidecars, beside each --merge file, record the sweep that this
// merge's plan and version make, each with the shard count of the merge
// and a shard number of its own. False, with one line in strError, for the first that
// is missing, unreadable or of another sweep.
bool CheckShardSidecars(const CSweepPlan& plan, const std::string& strVersion, std::string& strError);
