// The face's blocks run over OpenCV's thread pool.
#include "PixelBlocks.h"

#include <algorithm>
#include <exception>
#include <vector>


namespace
{
const int kTransposeBandRows = 64;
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
    // One slot per stripe: no two threads write the same one.
    std::vector<std::exception_ptr> vecErrors(nStripes);
    cv::parallel_for_(
        cv::Range(0, nStripes),
        [&](const cv::Range& range) {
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
        },
        nStripes);
    for (const std::exception_ptr& pError : vecErrors)
        if (pError)
            std::rethrow_exception(pError);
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
