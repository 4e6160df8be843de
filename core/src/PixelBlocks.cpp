// The face's blocks run over OpenCV's thread pool.
#include "PixelBlocks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace
{
const int kTransposeBandRows = 64;

// The stripes of RunPixelBlocks. The pool hands the body to its threads and back through
// its own synchronisation, in a library that ThreadSanitizer does not see; the atomics
// here make the same order visible: everything before the run happens before every
// stripe, and every stripe before what follows the run.
class CBlockStripes : public cv::ParallelLoopBody
{
public:
    CBlockStripes(int nBlockCount, int nStripeCount, const std::function<void(int)>& fnEachBlock)
        : nBlocks(nBlockCount), nStripes(nStripeCount), fnBlock(fnEachBlock), vecErrors(nStripeCount)
    {
        bReady.store(true, std::memory_order_release);
    }

    void operator()(const cv::Range& range) const override
    {
        (void)bReady.load(std::memory_order_acquire);
        for (int s = range.start; s < range.end; s++)
        {
            const int nFirst = (int)((long long)nBlocks * s / nStripes);
            const int nEnd = (int)((long long)nBlocks * (s + 1) / nStripes);
            try
            {
                for (int b = nFirst; b < nEnd; b++)
                    fnBlock(b);
            }
            catch (...)
            {
                vecErrors[s] = std::current_exception();
            }
        }
        nDone.fetch_add(1, std::memory_order_release);
    }

    // After the run: the first exception of a block again, if one was thrown.
    void Finish() const
    {
        (void)nDone.load(std::memory_order_acquire);
        for (const std::exception_ptr& pError : vecErrors)
            if (pError)
                std::rethrow_exception(pError);
    }

private:
    const int nBlocks;
    const int nStripes;
    const std::function<void(int)>& fnBlock;
    // One slot per stripe: no two threads write the same one.
    mutable std::vector<std::exception_ptr> vecErrors;
    std::atomic<bool> bReady{false};
    mutable std::atomic<int> nDone{0};
};
}

void RunPixelBlocks(int nBlocks, int nThreads, const std::function<void(int)>& fnBlock)
{
    if (nThreads == 1 || nBlocks <= 1)
    {
        for (int b = 0; b < nBlocks; b++)
            fnBlock(b);
        return;
    }
    const int nStripes = nThreads == 0 ? nBlocks : std::min(nThreads, nBlocks);
    const CBlockStripes stripes(nBlocks, nStripes, fnBlock);
    cv::parallel_for_(cv::Range(0, nStripes), stripes, nStripes);
    stripes.Finish();
}

void TransposeInBands(const cv::Mat& matSource, cv::Mat& matTarget, int nThreads)
{
    if (nThreads == 1)
        return cv::transpose(matSource, matTarget);
    const int nBands = (matSource.rows + kTransposeBandRows - 1) / kTransposeBandRows;
    RunPixelBlocks(nBands, nThreads, [&](int b) {
        const cv::Range rows(b * kTransposeBandRows, std::min((b + 1) * kTransposeBandRows, matSource.rows));
        cv::Mat matColumns = matTarget.colRange(rows);
        cv::transpose(matSource.rowRange(rows), matColumns);
    });
}
