#pragma once

#include <opencv2/core/core_c.h>

#include "CvHandles.h"

// Synthetic registration problems with a known rigid motion, and measures of how
// well an estimated warp recovers it.

// The scene rectangle: the region of I1 that ConfMap selects in every scene.
inline CvRect SceneRect()
{
    return cvRect(100, 50, 150, 150);
}

// One registration problem, owned by whoever had it made.
struct CScene
{
    CImagePtr pImgI1;
    CImagePtr pImgI2;
    CImagePtr pImgConfMap;
    // The true 2 x 3 map from I1 positions to I2 positions.
    CMatPtr pMatTrue;
};

// Makes the scene of the motion with CreateTestImages, and its true matrix. Takes over
// pImgPicture; false, the scene left empty, where CreateTestImages fails.
bool CreateScene(const CvRect& rect, float fRotAngle, float fOffsX, float fOffsY, IplImage* pImgPicture,
                 CScene* pScene);

// Makes I1 (the picture in gray), I2 (I1 rotated by fRotAngle degrees about the
// picture's centre, then shifted by the offsets) and ConfMap (255 on rect, 0
// elsewhere). Takes over pImgTest and releases it. False, with the three outputs
// NULL, when the picture is not 8-bit with three channels or rect does not fit inside it.
bool CreateTestImages(const CvRect& rect, float fRotAngle, float fOffsX, float fOffsY, IplImage** ppImgI1,
                      IplImage** ppImgI2, IplImage** ppImgConfMap, IplImage* pImgTest);

// The centre of rotation of a scene made from an image of this size.
CvPoint2D32f SceneCenter(const IplImage* pImg);

// The true 2 x 3 motion of a scene: a rotation about the centre with the offsets
// added to its last column. The caller releases it with cvReleaseMat.
CvMat* CreateTrueMatrix(CvPoint2D32f ptCenter, float fRotAngle, float fOffsX, float fOffsY);

// Mean distance, in pixels, between three corners of rect mapped by the estimated
// 3 x 3 warp and by the true 2 x 3 matrix.
float ComputeControlPointMatch(const CvRect& rect, const CvMat* pMatW, const CvMat* pMatTrue);

// Draws rect, as the warp maps it, onto the image in white.
void DrawWarpedRect(const CvRect& rect, const CvMat* pMatW, IplImage* pImgI2);

// Draws rect's outline from (x, y) to (x + width, y + height) onto the image in white.
void DrawSceneRect(const CvRect& rect, IplImage* pImgI1);
