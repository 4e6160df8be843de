#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "RegisterRecord.h"
#include "RegisterSettings.h"

// Registers every MOVING picture of the settings against matFixed (with matWeights, or
// every pixel when empty), settings.nThreads pairs at a time, and prints each record on
// standard output (a JSON line or the human block) in input order as soon as it and those
// before it are done; writes the --warped and --overlay pictures. The records go into
// vecRecords in input order. True when every pair registered with success and every
// picture was written.
bool RegisterPairs(const CRegisterSettings& settings, const cv::Mat& matFixed, const cv::Mat& matWeights,
                   std::vector<CRegisterRecord>& vecRecords);
