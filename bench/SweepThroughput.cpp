/*
 * Measures how many registrations per second a whole sweep completes, one Google Benchmark entry
 * per method. The picture is loaded once and shared by the entries, and each run writes its rate
 * straight into the caller's map, which the printout reads afterwards. The order is therefore
 * register, run the benchmarks, print, and the map must outlive the runs.
 */
#include "SweepThroughput.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "SweepRun.h"

namespace
{
// Motions that every method recovers, so that the rates compare equal work.
const std::vector<float> kShifts = {2, 4, 6, 8, 10};
const char* const kMethods[] = {"register", "ecc"};

void RunSweepThroughput(benchmark::State& state, const CSweepSettings& settings, const CSweepPictures& pictures,
                        double& dRate)
{
    size_t nRegistrations = 0;
    double dSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        nRegistrations += RunSweep(CSweepPlan(settings, pictures)).size();
        dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Totals over the loop: 500 results in 4 s give 125. A repeated run overwrites the earlier
    // rate.
    dRate = (double)nRegistrations / dSeconds;
    state.counters["registrations_per_s"] = dRate;
    state.counters["threads"] = cv::getNumberOfCPUs();
}
}

void RegisterSweepThroughput(const std::string& strPicture, int nTrials, CSweepRates& rates)
{
    auto pPictures = std::make_shared<CSweepPictures>();
    std::string strError;
    if (!pPictures->Load({strPicture}, strError))
        return;
    for (const char* szMethod : kMethods)
    {
        CSweepSettings settings;
        settings.vecPictures = {strPicture};
        settings.vecShifts = kShifts;
        settings.nTrials = nTrials;
        settings.vecMethods = {szMethod};
        // Inserts the entry at 0 before anything runs; a std::map reference stays valid while
        // later methods are inserted.
        double& dRate = rates[szMethod];
        // The lambda runs after this function has returned, so it holds its own settings and a
        // share of the pictures.
        benchmark::RegisterBenchmark((std::string("Sweep/") + szMethod + "/all_cores").c_str(),
                                     [settings, pPictures, &dRate](benchmark::State& state) {
                                         RunSweepThroughput(state, settings, *pPictures, dRate);
                                     })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

void PrintSweepThroughput(const CSweepRates& rates)
{
    if (rates.empty())
        return;
    std::printf("\nSweep throughput on %d cores:\n", cv::getNumberOfCPUs());
    for (const auto& rate : rates)
        std::printf("%-10s %10.1f registrations/s\n", rate.first.c_str(), rate.second);
    const auto itRegister = rates.find("register");
    const auto itEcc = rates.find("ecc");
    // An entry whose benchmark did not run is still 0, so ecc is tested before dividing.
    if (itRegister != rates.end() && itEcc != rates.end() && itEcc->second > 0)
        std::printf("register / ecc = %.1f\n", itRegister->second / itEcc->second);
}
