#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/core_c.h>

// One synthetic registration problem of the benchmark and its true motion.
struct CBenchScene
{
    IplImage* pImgI1;
    IplImage* pImgI2;
    IplImage* pImgConfMap;
    // The true 2 x 3 map from I1 positions to I2 positions.
    CvMat* pMatTrue;
};

// The scenes of the performance test: its random motions applied to one picture,
// made once before anything is timed.
class CBenchScenes
{
public:
    CBenchScenes() = default;
    ~CBenchScenes();
    CBenchScenes(const CBenchScenes&) = delete;
    CBenchScenes& operator=(const CBenchScenes&) = delete;

    // Makes the first nCount scenes of the motions drawn with nSeed. False when the
    // picture cannot be loaded or does not hold the scene rectangle.
    bool Create(const char* szPictureFile, int64_t nSeed, int nCount);

    int Count() const { return (int)vecScenes.size(); }
    const CBenchScene& At(int i) const { return vecScenes[i]; }

private:
    void Release();

    std::vector<CBenchScene> vecScenes;
};
