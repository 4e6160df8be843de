#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "regcore/registration.hpp"

// One registration's record: what was registered (fixed and moving, or the video and its
// frames) followed by the result's fields, in the order the JSON and CSV outputs show them.
using CRegisterRecord = nlohmann::ordered_json;

// The result's fields after the given identification (an object such as
// {"fixed": ..., "moving": ...}): motion, success, end, failure, parameters, warp
// (3 x 3, fixed to moving positions), quality, overlap, gain, bias, iterations, steps,
// levels, feature_start_used, time_s.
CRegisterRecord MakeRecord(CRegisterRecord identification, regcore::Motion motion,
                           const regcore::RegistrationResult& result);

// The result of a moving picture that could not be read: a failure, said by strFailure.
regcore::RegistrationResult UnreadResult(const std::string& strFailure);

// The human-readable block of a pair: a heading, the motion, the warp, the end, the numbers.
std::string DescribePair(const CRegisterRecord& record);
// The one human-readable line of a video frame.
std::string DescribeFrame(const CRegisterRecord& record);

// The records as a CSV table: a header of the first record's fields (parameters by
// name, the warp as w00..w22), then a row per record; names in quotes when they hold
// a comma, a quote or a line break, numbers as JSON writes them (exact to the double).
void WriteCsv(FILE* pCsv, const std::vector<CRegisterRecord>& vecRecords);
