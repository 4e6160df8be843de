#include "SweepRun.h"

#include <ctime>
#include <memory>
#include <mutex>

#include <opencv2/core.hpp>

#include "BenchScenes.h"
#include "MethodCatalog.h"
#include "SweepMotion.h"
#include "SweepProgress.h"
#include "TestScene.h"

namespace
{
// Processor time of the calling thread: the other threads' registrations do not count.
double ThreadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Method objects keep buffers between registrations; each thread borrows its own.
class CMethodPool
{
public:
    explicit CMethodPool(const std::vector<std::string>& vecMethodNames)
        : vecNames(vecMethodNames), vecIdle(vecMethodNames.size())
    {
    }

    std::unique_ptr<CRegistrationMethod> Take(int nMethod)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::vector<std::unique_ptr<CRegistrationMethod>>& vecFree = vecIdle[nMethod];
            if (!vecFree.empty())
            {
                std::unique_ptr<CRegistrationMethod> pMethod = std::move(vecFree.back());
                vecFree.pop_back();
                return pMethod;
            }
        }
        return CreateMethod(vecNames[nMethod]);
    }

    void Give(int nMethod, std::unique_ptr<CRegistrationMethod> pMethod)
    {
        std::lock_guard<std::mutex> lock(mutex);
        vecIdle[nMethod].push_back(std::move(pMethod));
    }

private:
    std::vector<std::string> vecNames;
    std::vector<std::vector<std::unique_ptr<CRegistrationMethod>>> vecIdle;
    std::mutex mutex;
};

// OpenCV's thread count for the sweep, given back on every way out.
class CThreadCount
{
public:
    explicit CThreadCount(int nThreads) : nPrevious(cv::getNumThreads())
    {
        cv::setNumThreads(nThreads);
    }
    ~CThreadCount() { cv::setNumThreads(nPrevious); }
    CThreadCount(const CThreadCount&) = delete;
    CThreadCount& operator=(const CThreadCount&) = delete;

private:
    int nPrevious;
};

// A scene with at least one registration in the shard, and the row of its first one.
struct CSceneJob
{
    size_t nScene;
    size_t nFirstRow;
};

CSweepIndex IndexOf(const CSweepSettings& settings, const CSweepPictures& pictures)
{
    return CSweepIndex(pictures.Count(), (int)settings.vecShifts.size(), settings.nTrials,
                       (int)settings.Methods().size());
}

CSweepRow Register(CRegistrationMethod& method, const CScene& scene, size_t nIndex, const CSweepPoint& point,
                   const CMotion& motion)
{
    CSweepRow row;
    row.nIndex = nIndex;
    row.point = point;
    row.motionTrue = motion;
    method.Prepare(scene);
    const double dStart = ThreadSeconds();
    const bool bRegistered = method.Run(scene);
    row.dSeconds = ThreadSeconds() - dStart;
    row.motionEstimate = method.Estimate(scene);
    row.fError = method.Accuracy(scene);
    row.bSuccess = bRegistered && row.fError < kSweepSuccessPixels;
    row.nIterations = method.Iterations();
    row.strEnd = method.End();
    return row;
}

class CSweepBody : public cv::ParallelLoopBody
{
public:
    CSweepBody(const CSweepSettings& sweepSettings, const CSweepPictures& sweepPictures,
               const std::vector<CSceneJob>& vecSceneJobs, std::vector<CSweepRow>& vecRowsOut,
               CSweepProgress& sweepProgress)
        : settings(sweepSettings), pictures(sweepPictures), index(IndexOf(sweepSettings, sweepPictures)),
          vecJobs(vecSceneJobs), vecRows(vecRowsOut), progress(sweepProgress), pool(sweepSettings.Methods())
    {
    }

    void operator()(const cv::Range& range) const override
    {
        for (int j = range.start; j < range.end; j++)
            RunScene(vecJobs[j]);
    }

private:
    void RunScene(const CSceneJob& job) const
    {
        const size_t nStart = index.SceneStart(job.nScene);
        const CSweepPoint pointScene = index.At(nStart);
        const CMotion motion =
            SweepMotion(settings.nSeed, settings.vecShifts[pointScene.nShift], pointScene.nTrial);
        CScene scene;
        CreateScene(SceneRect(), motion.fRotAngle, motion.fOffsX, motion.fOffsY,
                    cvCloneImage(pictures.At(pointScene.nPicture)), &scene);

        size_t nRow = job.nFirstRow;
        for (int m = 0; m < index.Methods(); m++)
        {
            CSweepPoint point = pointScene;
            point.nMethod = m;
            std::unique_ptr<CRegistrationMethod> pMethod = pool.Take(m);
            vecRows[nRow++] = Register(*pMethod, scene, nStart + m, point, motion);
            pool.Give(m, std::move(pMethod));
        }
        progress.Advance(nRow - job.nFirstRow);
    }

    const CSweepSettings& settings;
    const CSweepPictures& pictures;
    CSweepIndex index;
    const std::vector<CSceneJob>& vecJobs;
    std::vector<CSweepRow>& vecRows;
    CSweepProgress& progress;
    mutable CMethodPool pool;
};
}

std::vector<size_t> SweepShardIndices(const CSweepSettings& settings, const CSweepPictures& pictures)
{
    const CSweepIndex index = IndexOf(settings, pictures);
    std::vector<size_t> vecIndices;
    for (size_t i = 0; i < index.Count(); i++)
        if (InShard(i / (size_t)index.Methods(), settings.nShard, settings.nShards) &&
            pictures.HoldsScene(index.At(i).nPicture))
            vecIndices.push_back(i);
    return vecIndices;
}

std::vector<CSweepRow> RunSweep(const CSweepSettings& settings, const CSweepPictures& pictures)
{
    const CSweepIndex index = IndexOf(settings, pictures);
    const std::vector<size_t> vecIndices = SweepShardIndices(settings, pictures);
    std::vector<CSceneJob> vecJobs;
    for (size_t nRow = 0; nRow < vecIndices.size(); nRow++)
    {
        const size_t nScene = vecIndices[nRow] / (size_t)index.Methods();
        if (vecJobs.empty() || vecJobs.back().nScene != nScene)
            vecJobs.push_back({nScene, nRow});
    }

    std::vector<CSweepRow> vecRows(vecIndices.size());
    CSweepProgress progress(stderr, vecRows.size());
    CSweepBody body(settings, pictures, vecJobs, vecRows, progress);
    const CThreadCount threads(settings.Threads());
    cv::parallel_for_(cv::Range(0, (int)vecJobs.size()), body, (double)vecJobs.size());
    return vecRows;
}
