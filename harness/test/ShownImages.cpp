/*
 * Rebuilds the images that a scenario should have put on screen and measures how far a screen shot
 * departs from them. MakeShownScene makes the images that the other functions take, while
 * MotionWarp and ComposeSteps supply the 3x3 float warps. ReadWarp and WriteWarp carry these warps
 * between cv::Matx33f and the CvMat of OpenCV's C interface, so that callers handle C++ types
 * alone. The comparisons take a three-channel screen shot and spread a gray reference over three
 * channels before they subtract.
 */
#include "ShownImages.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "PictureFile.h"
#include "TestScene.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const unsigned char kWhite = 255;

CvRect SceneCvRect()
{
    const cv::Rect rect = SceneRectangle();
    return cvRect(rect.x, rect.y, rect.width, rect.height);
}

cv::Mat TakeImage(IplImage** ppImg)
{
    // cvarrToMat only wraps the pixels of the IplImage, so the clone has to come before the
    // release. The release also sets the caller's pointer to null.
    const cv::Mat mat = cv::cvarrToMat(*ppImg).clone();
    cvReleaseImage(ppImg);
    return mat;
}

cv::Matx33f ReadWarp(const CvMat* pMatW)
{
    // Starting from the identity lets a matrix of two rows work too: its missing last row stays 0,
    // 0, 1.
    cv::Matx33f warp = cv::Matx33f::eye();
    for (int nRow = 0; nRow < pMatW->rows; nRow++)
    {
        for (int nCol = 0; nCol < 3; nCol++)
            warp(nRow, nCol) = CV_MAT_ELEM(*pMatW, float, nRow, nCol);
    }
    return warp;
}

void WriteWarp(const cv::Matx33f& warp, CvMat* pMatW)
{
    for (int nRow = 0; nRow < 3; nRow++)
    {
        for (int nCol = 0; nCol < 3; nCol++)
            CV_MAT_ELEM(*pMatW, float, nRow, nCol) = warp(nRow, nCol);
    }
}

// The largest difference over the channels, per pixel.
cv::Mat ChannelMaxDifference(const cv::Mat& matShown, const cv::Mat& matGray)
{
    cv::Mat matExpected;
    cv::cvtColor(matGray, matExpected, cv::COLOR_GRAY2BGR);
    cv::Mat matDifference;
    cv::absdiff(matShown, matExpected, matDifference);
    std::vector<cv::Mat> vecChannels;
    cv::split(matDifference, vecChannels);
    return cv::max(vecChannels[0], cv::max(vecChannels[1], vecChannels[2]));
}
}

bool MakeShownScene(const std::string& strPicture, const CPrintedMotion& motion, CShownScene* pScene)
{
    IplImage* pImgTest = ReadPicture(strPicture.c_str(), kLoadColor).pImg;
    IplImage* pImgI1 = NULL;
    IplImage* pImgI2 = NULL;
    IplImage* pImgConfMap = NULL;
    if (!CreateTestImages(SceneCvRect(), motion.fAngle, motion.fOffsX, motion.fOffsY, &pImgI1, &pImgI2,
                          &pImgConfMap, pImgTest))
        return false;
    pScene->matI1 = TakeImage(&pImgI1);
    pScene->matI2 = TakeImage(&pImgI2);
    pScene->matConfMap = TakeImage(&pImgConfMap);
    return true;
}

cv::Rect SceneRectangle()
{
    return cv::Rect(100, 50, 150, 150);
}

cv::Matx33f MotionWarp(const CPrintedMotion& motion, cv::Size size)
{
    // The halves are whole numbers: a 321 x 241 image has its centre at (160, 120).
    const CvPoint2D32f ptCenter = cvPoint2D32f((float)(size.width / 2), (float)(size.height / 2));
    CvMat* pMatTrue = CreateTrueMatrix(ptCenter, motion.fAngle, motion.fOffsX, motion.fOffsY);
    const cv::Matx33f warp = ReadWarp(pMatTrue);
    cvReleaseMat(&pMatTrue);
    return warp;
}

std::vector<cv::Matx33f> ComposeSteps(const std::vector<CStep>& vecSteps)
{
    CPixelMappingModel3DOF model;
    CvMat* pMatStep = cvCreateMat(3, 1, CV_32FC1);
    // The first entry is the model's matrix before a step, so n steps give n + 1 warps and entry k
    // is the warp after k steps.
    std::vector<cv::Matx33f> vecWarps(1, ReadWarp(model.pMatW));
    for (const CStep& step : vecSteps)
    {
        CV_MAT_ELEM(*pMatStep, float, 0, 0) = step.fWz;
        CV_MAT_ELEM(*pMatStep, float, 1, 0) = step.fTx;
        CV_MAT_ELEM(*pMatStep, float, 2, 0) = step.fTy;
        model.Update(pMatStep);
        vecWarps.push_back(ReadWarp(model.pMatW));
    }
    cvReleaseMat(&pMatStep);
    return vecWarps;
}

cv::Mat WithSceneOutline(const cv::Mat& matI1)
{
    cv::Mat matShown = matI1.clone();
    const cv::Rect rect = SceneRectangle();
    // br() lies one past the rectangle, and cv::rectangle draws both corners, so the outline runs
    // from x = 100 to 250 and from y = 50 to 200.
    cv::rectangle(matShown, rect.tl(), rect.br(), cv::Scalar(kWhite), 1, cv::LINE_8);
    return matShown;
}

cv::Mat WarpedI2(const CShownScene& scene, const cv::Matx33f& warp)
{
    CPixelMappingModel3DOF model;
    WriteWarp(warp, model.pMatW);
    CImageAligner aligner;
    aligner.Alloc(&model, scene.matI1.cols, scene.matI1.rows);
    const IplImage imgI2 = cvIplImage(scene.matI2);
    const IplImage imgConfMap = cvIplImage(scene.matConfMap);
    // The clone is taken while aligner still exists, because cvarrToMat copies no pixels.
    return cv::cvarrToMat(aligner.WarpImageI2(&imgI2, &imgConfMap, &model)).clone();
}

cv::Mat WarpedOutline(const cv::Matx33f& warp, cv::Size size)
{
    CvMat* pMatW = cvCreateMat(3, 3, CV_32FC1);
    WriteWarp(warp, pMatW);
    cv::Mat matOutline = cv::Mat::zeros(size, CV_8UC1);
    // This header shares matOutline's pixels, so what is drawn through it lands in the returned
    // image.
    IplImage imgOutline = cvIplImage(matOutline);
    DrawWarpedRect(SceneCvRect(), pMatW, &imgOutline);
    cvReleaseMat(&pMatW);
    return matOutline;
}

int CountDifferentPixels(const cv::Mat& matShown, const cv::Mat& matGray, int nTolerance, const cv::Mat& matMask)
{
    // The comparison is strict: with a tolerance of 8, a difference of 8 passes and 9 counts. It
    // yields 0 or 255, so the AND below keeps a pixel for a non-zero mask value of 1 as well as
    // 255.
    cv::Mat matDifferent = ChannelMaxDifference(matShown, matGray) > nTolerance;
    if (!matMask.empty())
        matDifferent &= matMask;
    return cv::countNonZero(matDifferent);
}

double MeanDifference(const cv::Mat& matShown, const cv::Mat& matGray, const cv::Rect& rect)
{
    cv::Mat matExpected;
    cv::cvtColor(matGray(rect), matExpected, cv::COLOR_GRAY2BGR);
    cv::Mat matDifference;
    cv::absdiff(matShown(rect), matExpected, matDifference);
    const cv::Scalar mean = cv::mean(matDifference);
    return (mean[0] + mean[1] + mean[2]) / 3;
}

double WhiteFraction(const cv::Mat& matShown)
{
    cv::Mat matWhite;
    cv::inRange(matShown, cv::Scalar(kWhite, kWhite, kWhite), cv::Scalar(kWhite, kWhite, kWhite), matWhite);
    return (double)cv::countNonZero(matWhite) / (double)matWhite.total();
}

cv::Mat NearOutline(const cv::Mat& matOutline)
{
    cv::Mat matNear;
    cv::dilate(matOutline, matNear, cv::Mat::ones(3, 3, CV_8UC1));
    return matNear;
}

int CountMissingOutlinePixels(const cv::Mat& matShown, const cv::Mat& matOutline)
{
    cv::Mat matWhite;
    cv::inRange(matShown, cv::Scalar(kWhite, kWhite, kWhite), cv::Scalar(kWhite, kWhite, kWhite), matWhite);
    // Growing the shown white by one pixel forgives small shifts: an outline pixel at (10, 10) is
    // found if white is shown at (11, 11), but missing if the nearest white is at (12, 10).
    const cv::Mat matMissing = (matOutline == kWhite) & (NearOutline(matWhite) == 0);
    return cv::countNonZero(matMissing);
}
