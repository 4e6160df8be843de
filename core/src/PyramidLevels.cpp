// The level count of coarse-to-fine registration.
#include "PyramidLevels.h"

#include <algorithm>

#include "ImagePyramid.h"

namespace
{
// The automatic count halves while the smaller side stays this long: about a dozen
// pixels of the coarsest level still hold the picture's largest structures.
const int kMinAutoLevelSide = 12;
// ... and keeps a coarse level only when this many ConfMap pixels are left in it, and
// this many per parameter: a homography's eight are not fixed by a few dozen pixels.
const int kMinAutoLevelPixels = 25;
const int kMinAutoLevelPixelsPerParam = 8;
// No level of an explicit count may be smaller than this.
const int kMinLevelSide = 8;

int SmallerSide(CvSize size)
{
    return std::min(size.width, size.height);
}

// The number of levels whose smaller side stays at least nMinSide.
int LevelsFitting(CvSize size, int nMinSide)
{
    int nLevels = 0;
    for (; SmallerSide(size) >= nMinSide; nLevels++)
    {
        const CvSize sizeBelow = CImagePyramid::ReducedSize(size);
        if (sizeBelow.width == size.width && sizeBelow.height == size.height)
            return nLevels + 1;
        size = sizeBelow;
    }
    return nLevels;
}
}

int regcore::detail::ChoosePyramidLevels(CvSize sizeI1, int nRequested, int nParams,
                                         const std::function<int(int)>& confMapPixels)
{
    if (nRequested == 1)
        return 1;
    if (nRequested != 0)
        return nRequested <= LevelsFitting(sizeI1, kMinLevelSide) ? nRequested : 0;
    const int nMinPixels = std::max(kMinAutoLevelPixelsPerParam * nParams, kMinAutoLevelPixels);
    int nLevels = std::max(LevelsFitting(sizeI1, kMinAutoLevelSide), 1);
    while (nLevels > 1 && confMapPixels(nLevels - 1) < nMinPixels)
        nLevels--;
    return nLevels;
}
