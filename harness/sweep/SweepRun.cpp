/*
 * Runs the sweep scene by scene and delivers the rows in index order. RunSweep gathers the shard's
 * scenes into batches; CSweepBody spreads a batch over OpenCV's threads, builds each scene once
 * and registers it with all methods in turn. The threads share the row buffer, the method pool and
 * the progress line: rows need no lock because each job has its own slots, while the pool locks
 * itself. Motions and distortion keys derive from the seed and the scene's point, not from the
 * thread that runs it.
 */
#include "SweepRun.h"

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

#include <opencv2/core.hpp>

#include "BenchScenes.h"
#include "JobsHandOver.h"
#include "MethodCatalog.h"
#include "ProgressLine.h"
#include "SweepDistortion.h"
#include "SweepMotion.h"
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

    // Hands out an idle object of the method or creates one. The caller owns it alone until Give,
    // so no two threads use one object at once, and the pool grows only to the number borrowed at
    // the same time.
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
        // Reached with the lock released, so a slow construction does not hold up other threads.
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
    // The initializer reads the old count before the body sets the new one; the destructor depends
    // on that order.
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

// Scenes of the shard taken at a time per thread: the rows of a batch are all that is
// held, and the batch's last scenes leave few cores idle.
const size_t kScenesPerThread = 8;

CvPoint2D32f CentreOf(const CvRect& rect)
{
    return cvPoint2D32f(rect.x + rect.width / 2.0, rect.y + rect.height / 2.0);
}

// The offsets that CreateScene adds to its rotation about the picture's centre, for the
// motion that turns about ptCentre and moves it by the motion's offsets: where that
// motion takes the picture's centre, less the centre.
CMotion AboutPictureCentre(const CMotion& motion, CvPoint2D32f ptCentre, const IplImage* pImgPicture)
{
    const CvPoint2D32f ptPicture = SceneCenter(pImgPicture);
    const CMatPtr pMatMotion(CreateTrueMatrix(ptCentre, motion.fRotAngle, motion.fOffsX, motion.fOffsY));
    const cv::Matx23f matW = cv::cvarrToMat(pMatMotion.get());
    const double dX = ((double)matW(0, 0) * ptPicture.x + (double)matW(0, 1) * ptPicture.y) + matW(0, 2);
    const double dY = ((double)matW(1, 0) * ptPicture.x + (double)matW(1, 1) * ptPicture.y) + matW(1, 2);
    // Without rotation the matrix only shifts, and the offsets come out unchanged. With rotation
    // they grow with the distance between the rectangle's centre and the picture's centre.
    return {motion.fRotAngle, (float)(dX - ptPicture.x), (float)(dY - ptPicture.y)};
}

CSweepRow Register(CRegistrationMethod& method, const CScene& scene, const CvRect& rect, size_t nIndex,
                   const CSweepPoint& point, const CMotion& motion)
{
    CSweepRow row;
    row.nIndex = nIndex;
    row.point = point;
    row.motionTrue = motion;
    // Prepare stays outside the timed span, as do the estimate and accuracy below, so dSeconds
    // covers Run alone.
    method.Prepare(scene);
    const double dStart = ThreadSeconds();
    const bool bRegistered = method.Run(scene);
    row.dSeconds = ThreadSeconds() - dStart;
    row.motionEstimate = method.Estimate(scene, CentreOf(rect));
    row.fError = method.Accuracy(scene, rect);
    // A comparison with NaN is false, so an undefined error counts as a failure even when Run
    // reported success.
    row.bSuccess = bRegistered && row.fError < kSweepSuccessPixels;
    row.nIterations = method.Iterations();
    row.strEnd = method.End();
    return row;
}

// Registers a batch of scenes, each into its own methods' rows of the batch.
class CSweepBody : public cv::ParallelLoopBody
{
public:
    CSweepBody(const CSweepPlan& plan, CProgressLine& sweepProgress)
        : settings(plan.Settings()), pictures(plan.Pictures()), index(plan.Index()), progress(sweepProgress),
          pool(plan.Settings().Methods())
    {
        for (const std::string& strDistortion : settings.vecDistortions)
        {
            // Kept in the order of the settings, since RunScene looks them up by the point's
            // nDistortion.
            vecDistortions.emplace_back();
            ParseDistortion(strDistortion, vecDistortions.back());
        }
    }

    // The rows of these scenes, in index order.
    const std::vector<CSweepRow>& Run(const std::vector<size_t>& vecBatch)
    {
        pvecScenes = &vecBatch;
        // All slots exist before the jobs start, so the threads never resize the vector. The
        // returned reference holds its rows only until the next Run overwrites them.
        vecRows.assign(vecBatch.size() * (size_t)index.Methods(), CSweepRow());
        handOver.BeforeJobs();
        // The last argument asks for as many stripes as scenes, so a thread that finishes early
        // can take another scene instead of waiting on a fixed share.
        cv::parallel_for_(cv::Range(0, (int)vecBatch.size()), *this, (double)vecBatch.size());
        handOver.AfterJobs();
        return vecRows;
    }

    void operator()(const cv::Range& range) const override
    {
        handOver.JobStarts();
        for (int j = range.start; j < range.end; j++)
            RunScene((size_t)j);
        handOver.JobEnds();
    }

private:
    void RunScene(size_t nJob) const
    {
        const size_t nStart = index.SceneStart((*pvecScenes)[nJob]);
        const CSweepPoint pointScene = index.At(nStart);
        // Neither picture nor distortion enters the motion: the same trial at the same shift moves
        // all pictures alike, which keeps their results comparable.
        const CMotion motion =
            SweepMotion(settings.nSeed, settings.vecShifts[pointScene.nShift], pointScene.nTrial);
        const IplImage* pImgPicture = pictures.At(pointScene.nPicture);
        const CvRect rect = pictures.Region(pointScene.nPicture);
        const CMotion motionScene = AboutPictureCentre(motion, CentreOf(rect), pImgPicture);
        CScene scene;
        // The scene is given a clone, so the shared picture that other threads read is not handed
        // over.
        CreateScene(rect, motionScene.fRotAngle, motionScene.fOffsX, motionScene.fOffsY, cvCloneImage(pImgPicture),
                    &scene);
        // This header shares its pixels with the scene's second image, so changes made through it
        // are what the methods see.
        cv::Mat matI2 = cv::cvarrToMat(scene.pImgI2.get());
        // Each distortion of a scene draws from its own key.
        const uint64_t nKey = SweepSceneKey(settings.nSeed, settings.vecShifts[pointScene.nShift], pointScene.nTrial) +
                              0x9e3779b97f4a7c15ULL * (uint64_t)(pointScene.nDistortion + 1);
        ApplyDistortion(vecDistortions[pointScene.nDistortion], nKey,
                        cv::Rect(rect.x, rect.y, rect.width, rect.height), matI2);
        for (int m = 0; m < index.Methods(); m++)
        {
            CSweepPoint point = pointScene;
            point.nMethod = m;
            std::unique_ptr<CRegistrationMethod> pMethod = pool.Take(m);
            // Methods vary fastest, in the batch as in the index: with 3 methods, job 2 and method
            // 1 fill slot 2 * 3 + 1 = 7. No other job writes there.
            vecRows[nJob * (size_t)index.Methods() + (size_t)m] =
                Register(*pMethod, scene, rect, nStart + m, point, motion);
            pool.Give(m, std::move(pMethod));
        }
        progress.Advance((size_t)index.Methods());
    }

    const CSweepSettings& settings;
    const CSweepPictures& pictures;
    const CSweepIndex& index;
    CProgressLine& progress;
    std::vector<CSweepDistortion> vecDistortions;
    const std::vector<size_t>* pvecScenes = nullptr;
    mutable std::vector<CSweepRow> vecRows;
    mutable CMethodPool pool;
    mutable CJobsHandOver handOver;
};
}

void RunSweep(const CSweepPlan& plan, const std::function<void(const CSweepRow&)>& fnRow)
{
    const CSweepIndex& index = plan.Index();
    CProgressLine progress(stderr, plan.Share().ShardRegistrations(), "sweep", "registrations");
    CSweepBody body(plan, progress);
    const int nThreads = plan.Settings().Threads();
    // Set before the first batch and held to the end of the function, so the previous count
    // returns even if fnRow throws.
    const CThreadCount threads(nThreads);
    const size_t nBatch = kScenesPerThread * (size_t)nThreads;
    std::vector<size_t> vecBatch;
    for (size_t s = 0; s < index.SceneCount(); s++)
    {
        if (plan.Share().ShardRunsScene(s))
            vecBatch.push_back(s);
        // Tested for skipped scenes too, so a part-filled batch is still run when the last scene
        // belongs to another shard. With 4 threads a batch is 32 scenes, and 70 scenes run as 32,
        // 32 and 6.
        if (vecBatch.empty() || (vecBatch.size() < nBatch && s + 1 < index.SceneCount()))
            continue;
        // Rows are passed on after the whole batch has finished, on this thread, so fnRow needs no
        // locking. It must copy what it wants to keep.
        for (const CSweepRow& row : body.Run(vecBatch))
            fnRow(row);
        vecBatch.clear();
    }
}

std::vector<CSweepRow> RunSweep(const CSweepPlan& plan)
{
    std::vector<CSweepRow> vecRows;
    // push_back copies the row, which the next batch would otherwise overwrite.
    RunSweep(plan, [&vecRows](const CSweepRow& row) { vecRows.push_back(row); });
    return vecRows;
}
