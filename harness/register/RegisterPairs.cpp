/*
 * Registers many moving pictures against one fixed picture on several threads while the calling
 * thread prints the results in input order. Workers draw pair numbers from an atomic counter,
 * register outside the lock and store each outcome in the slot of its number under a mutex. The
 * caller waits for slot 0, then 1 and so on, prints what it finds and empties the slot. A failed
 * load, registration or file write stays with its own pair and only turns the overall result to
 * false.
 */
#include "RegisterPairs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "RegisterPicture.h"
#include "RegisterPictures.h"
#include "regcore/registration.hpp"

namespace
{
struct CPairOutcome
{
    CRegisterRecord record;
    // Pictures that could not be written, one line each.
    std::string strErrors;
};

class CPairRun
{
public:
    // vecPictures must hold at least the fixed picture: the size is unsigned, so an empty list
    // would wrap around instead of giving no pairs.
    CPairRun(const CRegisterSettings& runSettings, const cv::Mat& matFixedPicture, const cv::Mat& matFixedWeights)
        : settings(runSettings), matFixed(matFixedPicture), matWeights(matFixedWeights),
          vecOutcomes(runSettings.vecPictures.size() - 1)
    {
    }

    // Pairs from the shared counter until none is left.
    void Work()
    {
        // Each draw gives a number to one worker only. With 3 pairs and 2 workers the draws 0, 1
        // and 2 are registered, and 3 and 4 send the workers home.
        for (size_t i = nNext++; i < vecOutcomes.size(); i = nNext++)
        {
            // Pair i is picture i + 1, as entry 0 is the fixed one. The work is done before the
            // lock is taken; under it the pairs would run one at a time.
            CPairOutcome outcome = Guarded(settings.vecPictures[i + 1]);
            std::lock_guard<std::mutex> lock(mutex);
            vecOutcomes[i] = std::move(outcome);
            done.notify_all();
        }
    }

    // Waits for pair i and prints it; true when it succeeded and its pictures were written.
    bool Report(size_t i, std::vector<CRegisterRecord>& vecRecords)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A pair that finishes out of turn wakes this wait too; the test of slot i sends it back
        // to sleep.
        done.wait(lock, [this, i] { return vecOutcomes[i].has_value(); });
        const CPairOutcome& outcome = *vecOutcomes[i];
        const std::string strText =
            settings.bJson ? outcome.record.dump() + "\n" : (i == 0 ? "" : "\n") + DescribePair(outcome.record);
        std::fputs(strText.c_str(), stdout);
        std::fflush(stdout);
        std::fputs(outcome.strErrors.c_str(), stderr);
        vecRecords.push_back(outcome.record);
        const bool bOk = outcome.record["success"].get<bool>() && outcome.strErrors.empty();
        // Frees the record's text early, after the last use of the reference into the slot.
        // Nothing fills the slot again, so a second Report of the same pair would wait forever.
        vecOutcomes[i].reset();
        return bOk;
    }

    size_t Pairs() const { return vecOutcomes.size(); }

private:
    CRegisterRecord Identification(const std::string& strMoving) const
    {
        return {{"fixed", settings.vecPictures[0]}, {"moving", strMoving}};
    }

    // A pair that ran out of memory, or met anything else thrown, is a failed pair: the
    // others go on.
    CPairOutcome Guarded(const std::string& strMoving)
    {
        // An exception that leaves a thread's function ends the whole program. OpenCV's
        // cv::Exception derives from std::exception and is caught here as well, also when it comes
        // from making the output pictures.
        try
        {
            return Register(strMoving);
        }
        catch (const std::exception& error)
        {
            return {MakeRecord(Identification(strMoving), settings.options.motion, UnreadResult(error.what())), ""};
        }
    }

    CPairOutcome Register(const std::string& strMoving)
    {
        CPairOutcome outcome;
        cv::Mat matMoving;
        std::string strError;
        const regcore::RegistrationResult result =
            LoadRegisterPicture(strMoving, matMoving, strError)
                ? regcore::registerImages(matFixed, matMoving, settings.options, matWeights)
                : UnreadResult(strMoving + " " + strError);
        outcome.record = MakeRecord(Identification(strMoving), settings.options.motion, result);
        // The test is on the pixels and not on result.success: a picture that was read but failed
        // to register is still written, with the warp the result holds.
        if (!matMoving.empty())
            outcome.strErrors = WritePictures(strMoving, matMoving, result.warp);
        return outcome;
    }

    std::string WritePictures(const std::string& strMoving, const cv::Mat& matMoving, const cv::Matx33d& warp) const
    {
        std::string strErrors;
        auto write = [this, &strErrors](const std::string& strPath, const cv::Mat& matPicture) {
            if (!WritePng(strPath, matPicture))
                strErrors += settings.strCommand + ": file " + strPath + " can't be written\n";
        };
        if (!settings.strWarpedDir.empty())
            write(PictureOutputPath(settings.strWarpedDir, strMoving), WarpedPicture(matMoving, matFixed.size(), warp));
        if (!settings.strOverlayDir.empty())
            write(PictureOutputPath(settings.strOverlayDir, strMoving), OverlayPicture(matFixed, matMoving, warp));
        return strErrors;
    }

    // Held by reference and read by the workers at the same time, so these must outlive the run
    // and stay unchanged during it.
    const CRegisterSettings& settings;
    const cv::Mat& matFixed;
    const cv::Mat& matWeights;
    std::atomic<size_t> nNext{0};
    std::vector<std::optional<CPairOutcome>> vecOutcomes;
    std::mutex mutex;
    std::condition_variable done;
};

size_t ThreadCount(int nThreads, size_t nPairs)
{
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. With 3
    // pairs, 8 wanted threads become 3.
    const size_t nWanted = nThreads > 0 ? (size_t)nThreads : std::max(1u, std::thread::hardware_concurrency());
    return std::min(nWanted, nPairs);
}
}

bool RegisterPairs(const CRegisterSettings& settings, const cv::Mat& matFixed, const cv::Mat& matWeights,
                   std::vector<CRegisterRecord>& vecRecords)
{
    CPairRun run(settings, matFixed, matWeights);
    std::vector<std::thread> vecThreads;
    for (size_t i = 0; i < ThreadCount(settings.nThreads, run.Pairs()); i++)
        vecThreads.emplace_back([&run] { run.Work(); });
    bool bAllOk = true;
    // Report stands left of &&, so a failed pair does not stop the later ones from being printed
    // and recorded.
    for (size_t i = 0; i < run.Pairs(); i++)
        bAllOk = run.Report(i, vecRecords) && bAllOk;
    // The outcomes are all in by now, but a worker may still be drawing its last number or leaving
    // the lock, so run has to live until the joins are done.
    for (std::thread& thread : vecThreads)
        thread.join();
    return bAllOk;
}
