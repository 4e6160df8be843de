/*
 * Estimates a sweep's peak memory as the pictures, held once, plus a working share per thread
 * scaled by the largest picture, and inverts that sum to find how many threads fit a limit. Sizes
 * are multiplied as doubles, so a large picture cannot overflow an int.
 */
#include "SweepMemory.h"

#include <unistd.h>

#include <algorithm>

namespace
{
const double kBytesPerMb = 1024.0 * 1024.0;
// A colour picture as read, three bytes a pixel, held for the whole sweep.
const double kPictureBytesPerPixel = 3;

double LargestPixels(const CSweepPictures& pictures)
{
    double dLargest = 0;
    for (int i = 0; i < pictures.Count(); i++)
        dLargest = std::max(dLargest, (double)pictures.At(i)->width * (double)pictures.At(i)->height);
    return dLargest;
}

double PicturesMb(const CSweepPictures& pictures)
{
    double dBytes = 0;
    for (int i = 0; i < pictures.Count(); i++)
        dBytes += (double)pictures.At(i)->width * (double)pictures.At(i)->height * kPictureBytesPerPixel;
    return dBytes / kBytesPerMb;
}
}

int64_t DefaultMemoryLimitMb()
{
    const long nPages = sysconf(_SC_PHYS_PAGES);
    const long nPageSize = sysconf(_SC_PAGESIZE);
    if (nPages <= 0 || nPageSize <= 0)
        return 1024;
    return (int64_t)((double)nPages * (double)nPageSize / kBytesPerMb / 2);
}

double EstimatedPeakMb(const CSweepPictures& pictures, int nThreads)
{
    return PicturesMb(pictures) + (double)nThreads * LargestPixels(pictures) * kSweepBytesPerPixel / kBytesPerMb;
}

int ThreadsWithinMemory(const CSweepPictures& pictures, int nThreads, int64_t nLimitMb)
{
    const double dPerThreadMb = LargestPixels(pictures) * kSweepBytesPerPixel / kBytesPerMb;
    // Without pictures the share is 0, which must not become a divisor.
    if (dPerThreadMb <= 0)
        return nThreads;
    const double dFitting = ((double)nLimitMb - PicturesMb(pictures)) / dPerThreadMb;
    // A limit of 1000 MB with 100 MB of pictures and 280 MB a thread gives 900 / 280 = 3.2, so 3
    // threads. A negative quotient, from pictures that alone exceed the limit, is lifted to 1.
    return std::max(1, (int)std::min((double)nThreads, dFitting));
}
