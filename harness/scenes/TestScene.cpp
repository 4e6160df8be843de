#include "TestScene.h"

#include <cmath>

#include <opencv2/imgproc/imgproc_c.h>

namespace
{
// CV_RGB(255, 255, 255); 255 on the one-channel images drawn here.
const CvScalar kWhite = cvScalar(255, 255, 255, 0);
const double kConfidence = 255;

// A rectangle that does not fit is refused, not clipped to the picture. A clipped one
// would make another problem whose accuracies cannot be compared with the scene's: its
// corners are other control points, and the motions keep their size while the region
// shrinks. Over the performance test's 100 motions (pass 1, reference seed) the picture
// resized to 250 x 200, where the rectangle just fits, registered 95 below 1 px (median
// 0.17 px); clipped to 200 x 150 (rectangle 100 x 100) 85 (median 0.31 px), to 150 x 100
// (50 x 50) 40 (median 2.0 px) and to 130 x 80 (30 x 30) 19 (median 11 px).
bool FitsInside(const CvRect& rect, const IplImage* pImg)
{
    return rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 && rect.x <= pImg->width - rect.width &&
           rect.y <= pImg->height - rect.height;
}

// (M(r,0) * x + M(r,1) * y) + M(r,2), evaluated in double, rounded to float.
float MapCoordinate(const CvMat* pMat, int nRow, float fX, float fY)
{
    return (float)(((double)CV_MAT_ELEM(*pMat, float, nRow, 0) * fX + (double)CV_MAT_ELEM(*pMat, float, nRow, 1) * fY) +
                   CV_MAT_ELEM(*pMat, float, nRow, 2));
}

CvPoint MapCorner(const CvMat* pMatW, int nX, int nY)
{
    const float fX = MapCoordinate(pMatW, 0, (float)nX, (float)nY);
    const float fY = MapCoordinate(pMatW, 1, (float)nX, (float)nY);
    return cvPoint(cvRound(fX), cvRound(fY));
}
}

CvPoint2D32f SceneCenter(const IplImage* pImg)
{
    return cvPoint2D32f((float)(pImg->width / 2), (float)(pImg->height / 2));
}

CvMat* CreateTrueMatrix(CvPoint2D32f ptCenter, float fRotAngle, float fOffsX, float fOffsY)
{
    CvMat* pMatTrue = cvCreateMat(2, 3, CV_32FC1);
    cv2DRotationMatrix(ptCenter, (double)fRotAngle, 1.0, pMatTrue);
    CV_MAT_ELEM(*pMatTrue, float, 0, 2) += fOffsX;
    CV_MAT_ELEM(*pMatTrue, float, 1, 2) += fOffsY;
    return pMatTrue;
}

bool CreateTestImages(const CvRect& rect, float fRotAngle, float fOffsX, float fOffsY, IplImage** ppImgI1,
                      IplImage** ppImgI2, IplImage** ppImgConfMap, IplImage* pImgTest)
{
    *ppImgI1 = NULL;
    *ppImgI2 = NULL;
    *ppImgConfMap = NULL;
    CImagePtr pImgPicture(pImgTest);
    if (!pImgPicture)
        return false;
    if (pImgPicture->depth != IPL_DEPTH_8U || pImgPicture->nChannels != 3 || !FitsInside(rect, pImgPicture.get()))
        return false;

    const CvSize size = cvGetSize(pImgPicture.get());
    CImagePtr pImgI1(cvCreateImage(size, IPL_DEPTH_8U, 1));
    // The picture is in blue, green, red order; CV_RGB2GRAY therefore swaps the red and
    // blue luma weights. It must stay so: the recorded results are registrations of these gray levels.
    cvCvtColor(pImgPicture.get(), pImgI1.get(), CV_RGB2GRAY);
    pImgPicture.reset();

    const CMatPtr pMatTrue(CreateTrueMatrix(SceneCenter(pImgI1.get()), fRotAngle, fOffsX, fOffsY));

    CImagePtr pImgConfMap(cvCreateImage(size, IPL_DEPTH_8U, 1));
    cvSet(pImgConfMap.get(), cvScalarAll(0), NULL);
    cvSetImageROI(pImgConfMap.get(), rect);
    cvSet(pImgConfMap.get(), cvScalar(kConfidence, 0, 0, 0), NULL);
    cvResetImageROI(pImgConfMap.get());

    // Nearest-neighbour forward map from I1 to I2; sources outside I1 become 0.
    CImagePtr pImgI2(cvCreateImage(size, IPL_DEPTH_8U, 1));
    cvWarpAffine(pImgI1.get(), pImgI2.get(), pMatTrue.get(), CV_INTER_NN + CV_WARP_FILL_OUTLIERS, cvScalarAll(0));

    *ppImgI1 = pImgI1.release();
    *ppImgI2 = pImgI2.release();
    *ppImgConfMap = pImgConfMap.release();
    return true;
}

bool CreateScene(const CvRect& rect, float fRotAngle, float fOffsX, float fOffsY, IplImage* pImgPicture,
                 CScene* pScene)
{
    IplImage* pImgI1 = NULL;
    IplImage* pImgI2 = NULL;
    IplImage* pImgConfMap = NULL;
    const bool bCreated =
        CreateTestImages(rect, fRotAngle, fOffsX, fOffsY, &pImgI1, &pImgI2, &pImgConfMap, pImgPicture);
    pScene->pImgI1.reset(pImgI1);
    pScene->pImgI2.reset(pImgI2);
    pScene->pImgConfMap.reset(pImgConfMap);
    pScene->pMatTrue.reset(bCreated ? CreateTrueMatrix(SceneCenter(pImgI1), fRotAngle, fOffsX, fOffsY) : NULL);
    return bCreated;
}

float ComputeControlPointMatch(const CvRect& rect, const CvMat* pMatW, const CvMat* pMatTrue)
{
    // Top-left, bottom-right and top-right corners. Every quantity is a float formed
    // from a double evaluation.
    const CvPoint2D32f vecPoints[3] = {
        cvPoint2D32f((float)rect.x, (float)rect.y),
        cvPoint2D32f((float)(rect.x + rect.width), (float)(rect.y + rect.height)),
        cvPoint2D32f((float)(rect.x + rect.width), (float)rect.y),
    };
    float fSum = 0;
    for (const CvPoint2D32f& pt : vecPoints)
    {
        const float fTrueX = MapCoordinate(pMatTrue, 0, pt.x, pt.y);
        const float fTrueY = MapCoordinate(pMatTrue, 1, pt.x, pt.y);
        const float fEstX = MapCoordinate(pMatW, 0, pt.x, pt.y);
        const float fEstY = MapCoordinate(pMatW, 1, pt.x, pt.y);
        const float fDx = (float)((double)fEstX - fTrueX);
        const float fDy = (float)((double)fEstY - fTrueY);
        const float fSquares = (float)((double)fDx * fDx + (double)fDy * fDy);
        const float fDistance = (float)std::sqrt((double)fSquares);
        fSum = (float)((double)fSum + fDistance);
    }
    return (float)(fSum / 3.0);
}

void DrawWarpedRect(const CvRect& rect, const CvMat* pMatW, IplImage* pImgI2)
{
    const CvPoint ptTopLeft = MapCorner(pMatW, rect.x, rect.y);
    const CvPoint ptTopRight = MapCorner(pMatW, rect.x + rect.width, rect.y);
    const CvPoint ptBottomRight = MapCorner(pMatW, rect.x + rect.width, rect.y + rect.height);
    const CvPoint ptBottomLeft = MapCorner(pMatW, rect.x, rect.y + rect.height);
    // Edge by edge: top, right, bottom, left.
    cvLine(pImgI2, ptTopLeft, ptTopRight, kWhite, 1, 8, 0);
    cvLine(pImgI2, ptTopRight, ptBottomRight, kWhite, 1, 8, 0);
    cvLine(pImgI2, ptBottomRight, ptBottomLeft, kWhite, 1, 8, 0);
    cvLine(pImgI2, ptBottomLeft, ptTopLeft, kWhite, 1, 8, 0);
}

void DrawSceneRect(const CvRect& rect, IplImage* pImgI1)
{
    cvRectangle(pImgI1, cvPoint(rect.x, rect.y), cvPoint(rect.x + rect.width, rect.y + rect.height), kWhite, 1, 8, 0);
}
