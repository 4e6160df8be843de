/*
 * Builds a registration scene with a known answer and scores estimates against it. The constructor
 * warps the grey picture by W to get I2 and marks the weighted rectangle; CornerError then
 * compares an estimate with the W kept in adTrue.
 */
#include "PictureScene.h"

#include <cmath>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace
{
cv::Point2d Map(const double adW[9], double dX, double dY)
{
    const double dDen = adW[6] * dX + adW[7] * dY + adW[8];
    return cv::Point2d((adW[0] * dX + adW[1] * dY + adW[2]) / dDen, (adW[3] * dX + adW[4] * dY + adW[5]) / dDen);
}
}

CPictureScene::CPictureScene(const double adW[9], CvRect rect, int nInterpolation) : rectConf(rect)
{
    std::memcpy(adTrue, adW, sizeof(adTrue));
    // The picture is read in blue, green, red order and converted as the program does.
    cv::cvtColor(cv::imread(REGBENCH_PICTURE), matI1, cv::COLOR_RGB2GRAY);
    // W is taken as the forward map and inverted inside, unless nInterpolation carries
    // WARP_INVERSE_MAP; I2 positions with no source become 0.
    cv::warpPerspective(matI1, matI2, cv::Mat(3, 3, CV_64F, adTrue), matI1.size(), nInterpolation,
                        cv::BORDER_CONSTANT, cv::Scalar(0));
    matConfMap = cv::Mat::zeros(matI1.size(), CV_8UC1);
    matConfMap(cv::Rect(rect.x, rect.y, rect.width, rect.height)).setTo(255);
    // These headers share the matrices' pixels, so the matrices must keep their buffers while the
    // headers are in use.
    imgI1 = cvIplImage(matI1);
    imgI2 = cvIplImage(matI2);
    imgConfMap = cvIplImage(matConfMap);
}

void CPictureScene::RigidMatrix(float fAngleDeg, float fShiftX, float fShiftY, double adW[9])
{
    const cv::Mat matRigid = cv::getRotationMatrix2D(cv::Point2f(160, 120), fAngleDeg, 1);
    for (int k = 0; k < 6; k++)
        adW[k] = matRigid.at<double>(k / 3, k % 3);
    // Added after the rotation, the shift is not rotated: (160, 120) maps to (160 + fShiftX, 120 +
    // fShiftY).
    adW[2] += fShiftX;
    adW[5] += fShiftY;
    adW[6] = adW[7] = 0;
    adW[8] = 1;
}

void CPictureScene::ChangeBrightness(double dGain, double dBias)
{
    // Size and type stay the same, so the buffer is reused and imgI2 sees the change.
    matI2.convertTo(matI2, -1, dGain, dBias);
}

double CPictureScene::CornerError(const double adEstimate[9]) const
{
    const double dLeft = rectConf.x, dTop = rectConf.y;
    const double dRight = rectConf.x + rectConf.width, dBottom = rectConf.y + rectConf.height;
    const cv::Point2d aCorners[] = {{dLeft, dTop}, {dRight, dTop}, {dLeft, dBottom}, {dRight, dBottom}};
    double dMax = 0;
    for (const cv::Point2d& pt : aCorners)
        dMax = std::fmax(dMax, cv::norm(Map(adTrue, pt.x, pt.y) - Map(adEstimate, pt.x, pt.y)));
    return dMax;
}
