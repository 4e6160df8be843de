// ConfMap's weighted centre from its rows' and columns' sums.
#include "WeightedCentre.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

namespace
{
// cv::moments of a byte image sums integers in double, every partial sum exact while its
// sums stay below 2^53; so do these, and their quotients are the same bits.
const double kExactSums = 0x1p53;

// A row's weights added to the columns' sums; returns the row's sum.
int AddRow(const unsigned char* pRow, int nWidth, int* pColumnSums)
{
    int nSum = 0;
    for (int x = 0; x < nWidth; x++)
    {
        pColumnSums[x] += pRow[x];
        nSum += pRow[x];
    }
    return nSum;
}

// The sum of i * pSums[i] over n ints.
long long IndexWeightedSum(const int* pSums, int n)
{
    long long nSum = 0;
    for (int i = 0; i < n; i++)
        nSum += (long long)i * pSums[i];
    return nSum;
}
}

CvPoint2D32f regcore::detail::WeightedCentre(const IplImage* pImgConfMap)
{
    const cv::Mat matConfMap = cv::cvarrToMat(pImgConfMap);
    const double dLargest = (double)std::max(matConfMap.cols, matConfMap.rows) * matConfMap.total() * 255.0;
    if (dLargest >= kExactSums)
    {
        const cv::Moments moments = cv::moments(matConfMap);
        if (moments.m00 <= 0)
            return cvPoint2D32f(0, 0);
        return cvPoint2D32f(moments.m10 / moments.m00, moments.m01 / moments.m00);
    }
    // One pass of sums per column and per row, in loops that vectorize, instead of the ten
    // moments of cv::moments.
    std::vector<int> vecColumnSums(matConfMap.cols, 0);
    std::vector<int> vecRowSums(matConfMap.rows, 0);
    for (int y = 0; y < matConfMap.rows; y++)
        vecRowSums[y] = AddRow(matConfMap.ptr<unsigned char>(y), matConfMap.cols, vecColumnSums.data());
    long long nTotal = 0;
    for (const int nRowSum : vecRowSums)
        nTotal += nRowSum;
    if (nTotal <= 0)
        return cvPoint2D32f(0, 0);
    const double dM00 = (double)nTotal;
    const double dM10 = (double)IndexWeightedSum(vecColumnSums.data(), matConfMap.cols);
    const double dM01 = (double)IndexWeightedSum(vecRowSums.data(), matConfMap.rows);
    return cvPoint2D32f(dM10 / dM00, dM01 / dM00);
}
