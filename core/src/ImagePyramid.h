#pragma once

#include <vector>

#include <opencv2/core/core_c.h>

// The coarser levels of one registration's I1, I2 and ConfMap. Level 0 is the
// caller's images themselves and is not copied; level k + 1 halves level k, so a
// pixel (x, y) of level k + 1 sits at (2x, 2y) of level k. The images live across
// registrations and are made anew only when a level's size changes.
class CImagePyramid
{
public:
    CImagePyramid() = default;
    ~CImagePyramid();
    CImagePyramid(const CImagePyramid&) = delete;
    CImagePyramid& operator=(const CImagePyramid&) = delete;

    // The size of the level below a level of this size, as cv::pyrDown makes it.
    static CvSize ReducedSize(CvSize size);

    // Makes levels 1 to nLevels - 1 from the given level 0 (8-bit single-channel
    // images, ConfMap of I1's size, I2 of any); I1 and I2 by cv::pyrDown, ConfMap by
    // ReduceConfMap.
    void Build(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2, int nLevels);
    void Release();

    // The images of level nLevel (0 gives back the images of the last Build).
    const IplImage* I1(int nLevel) const { return At(nLevel).pImgI1; }
    const IplImage* I2(int nLevel) const { return At(nLevel).pImgI2; }
    const IplImage* ConfMap(int nLevel) const { return At(nLevel).pImgConfMap; }
    int LevelCount() const { return nBuiltLevels; }

private:
    struct CLevel
    {
        const IplImage* pImgI1 = NULL;
        const IplImage* pImgI2 = NULL;
        const IplImage* pImgConfMap = NULL;
    };
    // The buffers of one coarser level; pImgEroded is ConfMap's minimum filter at the
    // size of the level above.
    struct CBuffers
    {
        IplImage* pImgI1 = NULL;
        IplImage* pImgI2 = NULL;
        IplImage* pImgConfMap = NULL;
        IplImage* pImgEroded = NULL;
    };

    const CLevel& At(int nLevel) const { return vecLevels[nLevel]; }
    static void ReleaseBuffers(CBuffers& buffers);
    static void FitBuffers(CBuffers& buffers, CvSize sizeAbove, CvSize sizeAboveI2);

    std::vector<CLevel> vecLevels;
    std::vector<CBuffers> vecBuffers;
    int nBuiltLevels = 0;
};

// A coarser ConfMap for a level made by cv::pyrDown: each pixel (x, y) gets the
// smallest weight of the 5 x 5 pixels around (2x, 2y) of pImgConfMap, the pixels that
// pyrDown blends into that pixel of I1 and I2. A coarse pixel thus takes part only
// when every pixel it is made of does, with the least trust among them: the weights
// stay raw byte values of the same scale (a region of 255 stays 255 inside), and no
// pixel that ConfMap leaves out leaks into a coarser level through the blur.
// pImgEroded is a scratch image of pImgConfMap's size.
void ReduceConfMap(const IplImage* pImgConfMap, IplImage* pImgEroded, IplImage* pImgReduced);
