#pragma once

#include <map>
#include <string>

// Registrations per second of wall time, by method, of the last sweep run of each.
using CSweepRates = std::map<std::string, double>;

// Registers one benchmark per method (Register, ECC) that runs a sweep of nTrials
// motions per shift length (2 to 10 px) on every core and reports its registrations
// per second: the throughput a sweep gets from the machine. The rates land in rates.
void RegisterSweepThroughput(const std::string& strPicture, int nTrials, CSweepRates& rates);

// One line per method and ECC's rate over Register's, when both ran.
void PrintSweepThroughput(const CSweepRates& rates);
