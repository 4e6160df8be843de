#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/core_c.h>

// The coarser levels of one registration's I1, I2 and ConfMap. Level 0 is the
// caller's images themselves and is not copied; level k + 1 halves level k, so a
// pixel (x, y) of level k + 1 sits at (2x, 2y) of level k. The images live across
// registrations and are made anew only when a level's size changes; the levels of an
// image whose bytes are those of the last Start's are kept, not reduced again, since
// they would come out the same.
class CImagePyramid
{
public:
    CImagePyramid() = default;
    ~CImagePyramid();
    CImagePyramid(const CImagePyramid&) = delete;
    CImagePyramid& operator=(const CImagePyramid&) = delete;

    // The size of the level below a level of this size, as cv::pyrDown makes it.
    static CvSize ReducedSize(CvSize size);

    // A pyramid is made once per registration: Start takes level 0, the caller's images
    // (8-bit single-channel, ConfMap of I1's size, I2 of any), and drops the coarser levels
    // of the last pyramid, but those of an image with the same bytes; ReduceConfMapTo makes
    // ConfMap's levels down to nLevel, which is all that the choice of the level count
    // looks at; Complete makes levels 1 to nLevels - 1 of I1 and I2 by cv::pyrDown's reduction
    // (ReduceByHalf, on the calling thread for small images), and of
    // ConfMap (by ReduceConfMap) where ReduceConfMapTo has not. Each level is reduced once,
    // from the level above. Without bKeep, for a pyramid that serves one registration, Start
    // keeps no copies (as large as the three images) and drops every coarser level.
    void Start(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2, bool bKeep = true);
    const IplImage* ReduceConfMapTo(int nLevel);
    void Complete(int nLevels);
    // The non-zero pixels of ConfMap's level nLevel, which ReduceConfMapTo makes.
    int ConfMapPixels(int nLevel);
    // The centre of ConfMap's level nLevel weighted by its values, (0, 0) for an all-zero
    // one; of a level made already.
    CvPoint2D32f WeightedCentre(int nLevel);
    // Start and Complete.
    void Build(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2, int nLevels);
    void Release();

    // The images of level nLevel (0 gives back the images of the last Start), of the
    // levels that Complete made; ConfMap also of those that ReduceConfMapTo made.
    const IplImage* I1(int nLevel) const { return At(nLevel).pImgI1; }
    const IplImage* I2(int nLevel) const { return At(nLevel).pImgI2; }
    const IplImage* ConfMap(int nLevel) const { return At(nLevel).pImgConfMap; }
    // The levels with all three images.
    int LevelCount() const { return nBuiltLevels; }
    // A mark of the bytes of I2's level nLevel, of a level made already: never 0, and the
    // same for two registrations only when that level's bytes are the same.
    uint64_t I2Mark(int nLevel) const { return vecI2Marks[nLevel]; }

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

    // A copy of a level-0 image of the last Start, to tell whether the next one's bytes are
    // the same.
    struct CKeptCopy
    {
        // True when pImg has the size and the bytes of the copy; otherwise it becomes the
        // copy, or with bKeep false no copy is left.
        bool Matches(const IplImage* pImg, bool bKeep);

        int nWidth = 0;
        int nHeight = 0;
        std::vector<unsigned char> vecBytes;
    };
    // What the pyramid knows of one ConfMap level: -1 and no centre until asked.
    struct CConfMapFacts
    {
        int nPixels = -1;
        bool bCentre = false;
        CvPoint2D32f ptCentre = {0, 0};
    };

    const CLevel& At(int nLevel) const { return vecLevels[nLevel]; }
    static void ReleaseBuffers(CBuffers& buffers);
    static void FitConfMapBuffers(CBuffers& buffers, CvSize sizeAbove);
    static void FitImageBuffers(CBuffers& buffers, CvSize sizeAboveI1, CvSize sizeAboveI2);
    // Room for levels 0 to nLevels - 1.
    void Reserve(int nLevels);

    std::vector<CLevel> vecLevels;
    std::vector<CBuffers> vecBuffers;
    std::vector<CConfMapFacts> vecConfMapFacts;
    std::vector<uint64_t> vecI2Marks;
    // The last mark given, which Release keeps, so that no mark is given twice.
    uint64_t nLastI2Mark = 0;
    CKeptCopy keptI1;
    CKeptCopy keptI2;
    CKeptCopy keptConfMap;
    // The levels of each image that hold the reductions of the level-0 image of the last
    // Start, from 1 (level 0 alone) on; the levels of this pyramid, from 1 to its count.
    int nI1Levels = 0;
    int nI2Levels = 0;
    int nConfMapLevels = 0;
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
