// Side-by-side benchmark of CImageAligner::Register, its ways to large motions, OpenCV's
// ECC, the feature match alone and the regcore namespace's face (one call per frame, or a
// Registrar reusing the reference) on the scenes of the performance test. Only the
// registration call is timed; each result is then checked against the true motion, so
// that a fast wrong answer fails the run. Then, untimed, the capture range of each.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchScenes.h"
#include "CaptureRange.h"
#include "FaceMethods.h"
#include "LargeMotionMethods.h"
#include "MethodResults.h"
#include "RandomMotions.h"
#include "RegistrationMethods.h"
#include "SweepThroughput.h"
#include "regcore/CpuTier.h"

namespace
{
// The performance test's worst registration is about half a pixel off; a wrong
// answer is off by several pixels.
const float kDefaultMaxErrorPixels = 1.0f;
const double kMillisecondsPerSecond = 1000.0;
const int kDefaultCaptureTrials = 40;
const int kDefaultSweepTrials = 40;

// The values that hold for flags not given; ParseOptions overwrites the others and checks the
// ranges.
struct CBenchOptions
{
    std::string strPicture = REGBENCH_PICTURE;
    int nScenes = kMotionCount;
    float fMaxErrorPixels = kDefaultMaxErrorPixels;
    int nCaptureTrials = kDefaultCaptureTrials;
    int nSweepTrials = kDefaultSweepTrials;
};

// Handed to benchmark::Initialize, which calls it for --help in place of the library's own text;
// hence the call to PrintDefaultHelp at the end.
void PrintHelp()
{
    std::printf("registration_benchmark [--picture=FILE] [--scenes=N] [--max_error_px=X] [--capture_trials=N]\n"
                "                       [--sweep_trials=N] [benchmark flags]\n"
                "  --picture=FILE       colour picture of the scenes (default: the default picture)\n"
                "  --scenes=N           use the first N of the %d motions (default: all)\n"
                "  --max_error_px=X     control-point error above which a registration fails (default: %g)\n"
                "  --capture_trials=N   motions per shift of the capture range table, 0 for none (default: %d)\n"
                "  --sweep_trials=N     motions per shift of the sweep throughput runs, 0 for none (default: %d)\n\n",
                kMotionCount, kDefaultMaxErrorPixels, kDefaultCaptureTrials, kDefaultSweepTrials);
    benchmark::PrintDefaultHelp();
}

// Matches only when '=' directly follows the flag: "--scenes=5" yields "5", while "--scenes" and
// "--scenes_x=5" are refused. szValue then points into szArg, without a copy, and is left
// untouched on a mismatch.
bool TakeValue(const char* szArg, const char* szFlag, const char*& szValue)
{
    const size_t nLength = std::strlen(szFlag);
    if (std::strncmp(szArg, szFlag, nLength) != 0 || szArg[nLength] != '=')
        return false;
    szValue = szArg + nLength + 1;
    return true;
}

// The flags that benchmark::Initialize left in argv.
bool ParseOptions(int argc, char** argv, CBenchOptions& options)
{
    for (int i = 1; i < argc; i++)
    {
        const char* szValue = NULL;
        if (TakeValue(argv[i], "--picture", szValue))
            options.strPicture = szValue;
        else if (TakeValue(argv[i], "--scenes", szValue))
            options.nScenes = std::atoi(szValue);
        else if (TakeValue(argv[i], "--max_error_px", szValue))
            options.fMaxErrorPixels = std::strtof(szValue, NULL);
        else if (TakeValue(argv[i], "--capture_trials", szValue))
            options.nCaptureTrials = std::atoi(szValue);
        else if (TakeValue(argv[i], "--sweep_trials", szValue))
            options.nSweepTrials = std::atoi(szValue);
        else
        {
            // Initialize removes only the flags it recognises, so a misspelled benchmark flag also
            // ends here.
            std::fprintf(stderr, "Unknown argument %s; see --help.\n", argv[i]);
            return false;
        }
    }
    // atoi gives 0 for text without a number, so "--scenes=abc" is refused here too. The lower
    // bound also keeps the scene count, by which RunMethod takes a remainder, from being asked for
    // as zero.
    if (options.nScenes < 1 || options.nScenes > kMotionCount)
    {
        std::fprintf(stderr, "--scenes must lie between 1 and %d.\n", kMotionCount);
        return false;
    }
    // Zero is allowed: main then leaves the capture range or the sweep runs out.
    if (options.nCaptureTrials < 0 || options.nSweepTrials < 0)
    {
        std::fprintf(stderr, "--capture_trials and --sweep_trials must not be negative.\n");
        return false;
    }
    return true;
}

// One registration per benchmark iteration, visiting the scenes in order.
void RunMethod(benchmark::State& state, const CBenchScenes& scenes, CRegistrationMethod& method,
               CMethodResults& total, float fMaxErrorPixels)
{
    // The library can call this function several times for one benchmark, as with repetitions. The
    // counters below describe this call alone, while total gathers all calls through Merge.
    CMethodResults results(total.Name());
    int i = 0;
    for (auto _ : state)
    {
        // The remainder starts over after the last scene: with 3 scenes, iterations 0 to 4 visit
        // 0, 1, 2, 0, 1.
        const CScene& scene = scenes.At(i++ % scenes.Count());
        // Outside the timed span, so resetting the method's estimate from the scene before costs
        // it nothing.
        method.Prepare(scene);
        const auto t0 = std::chrono::steady_clock::now();
        const bool bRegistered = method.Run(scene);
        // The clock stops before the accuracy is computed, which is no part of the method's work.
        const auto t1 = std::chrono::steady_clock::now();
        const double dSeconds = std::chrono::duration<double>(t1 - t0).count();
        // UseManualTime makes the library report the times set here, so each iteration has to set
        // one.
        state.SetIterationTime(dSeconds);
        // For a method without phase times the pointer is null and nothing is stored.
        results.Phases().Add(dSeconds, method.PhaseTimes());
        // After a failed run there is no estimate to judge. The NaN passed instead is not stored
        // as an accuracy, and the registration counts as one failure.
        results.Add(dSeconds, bRegistered, bRegistered ? method.Accuracy(scene) : NAN, fMaxErrorPixels);
    }
    state.counters["median_ms"] = results.MedianSeconds() * kMillisecondsPerSecond;
    state.counters["mean_err_px"] = results.MeanAccuracy();
    state.counters["max_err_px"] = results.MaxAccuracy();
    state.counters["failures"] = results.Failures();
    total.Merge(results);
}

// Only registers the benchmark; the lambda runs later, inside RunSpecifiedBenchmarks. It holds
// scenes, method and total by reference, so they must live until then, whereas the error limit is
// copied.
void Register(const char* szName, const CBenchScenes& scenes, CRegistrationMethod& method, CMethodResults& total,
              float fMaxErrorPixels)
{
    // A fixed iteration count equal to the scene count visits each scene once per call and spares
    // the library's trial runs for finding a count, which would otherwise add their samples to
    // total.
    benchmark::RegisterBenchmark(szName,
                                 [&scenes, &method, &total, fMaxErrorPixels](benchmark::State& state) {
                                     RunMethod(state, scenes, method, total, fMaxErrorPixels);
                                 })
        ->Iterations(scenes.Count())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
}

int main(int argc, char** argv)
{
    // Must come before ParseOptions: it takes the library's own flags out of argv and lowers argc,
    // and ParseOptions rejects whatever it does not know.
    benchmark::Initialize(&argc, argv, PrintHelp);
    CBenchOptions options;
    // Exit code 2 stands for bad arguments or scenes that cannot be made, 1 for failed
    // registrations, 0 for success.
    if (!ParseOptions(argc, argv, options))
        return 2;

    CBenchScenes scenes;
    if (!scenes.Create(options.strPicture.c_str(), kReferenceSeed, options.nScenes))
    {
        std::fprintf(stderr, "Cannot make the scenes from %s.\n", options.strPicture.c_str());
        return 2;
    }

    CAlignerMethod oneStep(1);
    CAlignerMethod twoSteps(2);
    COptionsMethod coarseToFine(COptionsMethod::CoarseToFine());
    COptionsMethod featureStarted(COptionsMethod::FeatureStarted());
    CEccMethod ecc;
    CFeatureMotionMethod orb;
    CFaceMethod faceCalls(false);
    CFaceMethod faceRegistrar(true);
    CMethodResults oneStepResults("Register, 1 step");
    CMethodResults twoStepsResults("Register, 2 steps");
    CMethodResults coarseToFineResults("coarse-to-fine");
    CMethodResults featureStartedResults("feature-started");
    CMethodResults eccResults("ECC (OpenCV)");
    CMethodResults orbResults("ORB + RANSAC alone");
    CMethodResults faceCallsResults("face, one call");
    CMethodResults faceRegistrarResults("face, Registrar");
    // The name with the slash is the one that --benchmark_filter matches and the library reports;
    // the name inside the results object heads the rows of the tables printed afterwards.
    Register("Register/1_step", scenes, oneStep, oneStepResults, options.fMaxErrorPixels);
    Register("Register/2_steps", scenes, twoSteps, twoStepsResults, options.fMaxErrorPixels);
    Register("Register/coarse_to_fine", scenes, coarseToFine, coarseToFineResults, options.fMaxErrorPixels);
    Register("Register/feature_started", scenes, featureStarted, featureStartedResults, options.fMaxErrorPixels);
    Register("ECC/euclidean", scenes, ecc, eccResults, options.fMaxErrorPixels);
    Register("ORB_RANSAC/alone", scenes, orb, orbResults, options.fMaxErrorPixels);
    Register("Face/registerImages", scenes, faceCalls, faceCallsResults, options.fMaxErrorPixels);
    Register("Face/Registrar", scenes, faceRegistrar, faceRegistrarResults, options.fMaxErrorPixels);
    CSweepRates sweepRates;
    if (options.nSweepTrials > 0)
        RegisterSweepThroughput(options.strPicture, options.nSweepTrials, sweepRates);
    // In the header, with the processor: which of Register's vector kernels ran.
    benchmark::AddCustomContext("regcore vector kernels",
                                std::string(regcore::activeCpuTier()) + " (available: " + regcore::availableCpuTiers() + ")");
    // Fills the results objects. A method left out by a filter keeps empty results, which the
    // tables skip and which add no failures.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The order of the table's rows. ECC is listed as well, to get a row of its own.
    const std::vector<const CMethodResults*> vecResults = {
        &oneStepResults, &twoStepsResults, &coarseToFineResults,  &featureStartedResults,
        &eccResults,     &orbResults,      &faceCallsResults, &faceRegistrarResults};
    PrintResultsTable(vecResults, eccResults);
    PrintSweepThroughput(sweepRates);
    // With zero trials the && stops before PrintCaptureRange, so skipping the table is not taken
    // for an error. The table reuses the method objects of the timed runs, which is why it comes
    // after them.
    if (options.nCaptureTrials > 0 &&
        !PrintCaptureRange(options.strPicture.c_str(), options.nCaptureTrials,
                           {{oneStepResults.Name(), &oneStep},
                            {coarseToFineResults.Name(), &coarseToFine},
                            {featureStartedResults.Name(), &featureStarted},
                            {eccResults.Name(), &ecc},
                            {orbResults.Name(), &orb}}))
    {
        std::fprintf(stderr, "Cannot make the capture range's scenes from %s.\n", options.strPicture.c_str());
        return 2;
    }
    // Counts the timed registrations of all listed methods, ECC and ORB included, so a miss by
    // either also fails the run. The capture range adds nothing to this sum.
    int nFailures = 0;
    for (const CMethodResults* pResults : vecResults)
        nFailures += pResults->Failures();
    if (nFailures == 0)
        return 0;
    std::fprintf(stderr, "FAILED: %d registrations failed or were more than %g px off.\n", nFailures,
                 options.fMaxErrorPixels);
    return 1;
}
