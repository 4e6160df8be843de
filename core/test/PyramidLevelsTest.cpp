// The choice of the pyramid's level count, on its own: the image size, the request, the
// parameter count and the ConfMap pixels left at each coarse level.
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "PyramidLevels.h"
#include "TestImages.h"

namespace
{
struct SChoiceCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    int nRequested;
    int nParams;
    // ConfMap's non-zero pixels of levels 1, 2, ...: the only ones the automatic count
    // may ask for; an explicit request asks for none.
    std::vector<int> vecConfMapPixels;
    // 0 when the request is refused.
    int nLevels;
};

void PrintTo(const SChoiceCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class PyramidLevelChoiceTest : public testing::TestWithParam<SChoiceCase>
{
};

TEST_P(PyramidLevelChoiceTest, ChoosesTheCountOfTheRegistration)
{
    const SChoiceCase& tc = GetParam();
    const auto confMapPixels = [&tc](int nLevel) {
        if (nLevel < 1 || nLevel > (int)tc.vecConfMapPixels.size())
        {
            ADD_FAILURE() << "asked for the ConfMap of level " << nLevel;
            return 0;
        }
        return tc.vecConfMapPixels[nLevel - 1];
    };
    EXPECT_EQ(tc.nLevels, regcore::detail::ChoosePyramidLevels(cvSize(tc.nWidth, tc.nHeight), tc.nRequested,
                                                                tc.nParams, confMapPixels));
}

// The pixels of a square region at levels 1 to 4, 8 x 8 at the coarsest.
const std::vector<int> kFullRegion = {5476, 1296, 289, 64};

INSTANTIATE_TEST_SUITE_P(
    Cases, PyramidLevelChoiceTest,
    testing::Values(
        SChoiceCase{"one level on any size", 3, 2, 1, 8, {}, 1},
        // An explicit count keeps every level's smaller side at 8 pixels or more.
        SChoiceCase{"two levels at a smaller side of 15", 15, 40, 2, 3, {}, 2},
        SChoiceCase{"two levels at a smaller side of 14", 40, 14, 2, 3, {}, 0},
        SChoiceCase{"six levels at the default size", 320, 240, 6, 3, {}, 6},
        SChoiceCase{"seven levels at the default size", 320, 240, 7, 3, {}, 0},
        SChoiceCase{"ten levels of a 4096-pixel square", 4096, 4096, 10, 8, {}, 10},
        SChoiceCase{"eleven levels of a 4096-pixel square", 4096, 4096, 11, 8, {}, 0},
        // The automatic count halves while the smaller side stays at least 12 pixels.
        SChoiceCase{"automatic at a smaller side of 23", 23, 100, 0, 3, {500}, 2},
        SChoiceCase{"automatic at a smaller side of 22", 100, 22, 0, 3, {}, 1},
        SChoiceCase{"automatic below the smallest level", 5, 5, 0, 3, {}, 1},
        SChoiceCase{"automatic at the default size", 320, 240, 0, 3, kFullRegion, 5},
        // ... and keeps the coarsest level with 25 ConfMap pixels, and 8 per parameter.
        SChoiceCase{"rigid, 25 pixels at the coarsest level", 320, 240, 0, 3, {5476, 1296, 289, 25}, 5},
        SChoiceCase{"rigid, 24 pixels at the coarsest level", 320, 240, 0, 3, {5476, 1296, 289, 24}, 4},
        SChoiceCase{"translation, 25 pixels at the coarsest level", 320, 240, 0, 2, {5476, 1296, 289, 25}, 5},
        SChoiceCase{"similarity, 30 pixels at the coarsest level", 320, 240, 0, 4, {5476, 1296, 289, 30}, 4},
        SChoiceCase{"affine, 48 pixels at the coarsest level", 320, 240, 0, 6, {5476, 1296, 289, 48}, 5},
        SChoiceCase{"affine, 47 pixels at the coarsest level", 320, 240, 0, 6, {5476, 1296, 289, 47}, 4},
        SChoiceCase{"homography, 64 pixels at the coarsest level", 320, 240, 0, 8, kFullRegion, 5},
        SChoiceCase{"homography, 63 pixels at the coarsest level", 320, 240, 0, 8, {5476, 1296, 289, 63}, 4},
        // A ConfMap emptied at the coarse levels drops each of them.
        SChoiceCase{"rigid, ConfMap gone below level 2", 320, 240, 0, 3, {500, 40, 0, 0}, 3},
        SChoiceCase{"homography, ConfMap gone below level 2", 320, 240, 0, 8, {500, 40, 0, 0}, 2},
        SChoiceCase{"ConfMap gone at every coarse level", 320, 240, 0, 3, {0, 0, 0, 0}, 1}),
    CCaseName());
}
