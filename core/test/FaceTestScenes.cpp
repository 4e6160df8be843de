/*
 * Makes the fixed, moving and weight images for tests of the face and measures how far apart two
 * warps are. Scenes come either from a synthetic rotated scene, singly or as a series against one
 * fixed image, or from a picture that is resized, warped, brightened by a gain and given noise.
 * Noise and motions are fixed by seeds and indices, so a scene repeats from run to run.
 */
#include "FaceTestScenes.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "TestImages.h"

CFaceScene RotatedFaceScene(float fAngleDeg, float fShiftX, float fShiftY)
{
    const CRotatedScene scene(fAngleDeg, fShiftX, fShiftY);
    // cvarrToMat only wraps the pixels of the local scene, so they are cloned to outlive it.
    return {cv::cvarrToMat(scene.pImgI1).clone(), cv::cvarrToMat(scene.pImgI2).clone(),
            cv::cvarrToMat(scene.pImgConfMap).clone()};
}

std::vector<cv::Mat> MovingSeries(int nCount, cv::Mat* pMatFixed, cv::Mat* pMatWeights)
{
    std::vector<cv::Mat> vecMoving;
    for (int i = 0; i < nCount; i++)
    {
        // Angles from -2.5 to 2.5 degrees and shifts up to 5 pixels, spread by the index.
        const float fAngle = (float)(i % 11 - 5) * 0.5f;
        // The periods 11, 7 and 5 share no factor, so a combination of motions returns only after
        // 385 frames.
        const float fShiftX = (float)(i % 7 - 3) * 1.25f;
        const float fShiftY = (float)(i % 5 - 2) * 1.5f;
        CFaceScene scene = RotatedFaceScene(fAngle, fShiftX, fShiftY);
        // Later frames are meant for the first scene's fixed image and weights. With a count of 0
        // both outputs stay untouched.
        if (i == 0)
        {
            *pMatFixed = scene.matFixed;
            *pMatWeights = scene.matWeights;
        }
        vecMoving.push_back(scene.matMoving);
    }
    return vecMoving;
}

namespace
{
cv::Mat Noisy(const cv::Mat& matClean, cv::RNG& rng)
{
    cv::Mat matNoise(matClean.size(), CV_16SC1), matNoisy;
    rng.fill(matNoise, cv::RNG::NORMAL, 0, 2);
    cv::add(matClean, matNoise, matNoisy, cv::noArray(), CV_8U);
    return matNoisy;
}
}

CFaceScene PictureFrameScene(cv::Size size, float fInner, float fAngleDeg, float fShiftX, float fShiftY,
                             float fGain)
{
    cv::Mat matClean, matMoved;
    cv::resize(cv::imread(REGBENCH_PICTURE, cv::IMREAD_GRAYSCALE), matClean, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat matRotation =
        cv::getRotationMatrix2D(cv::Point2f((size.width - 1) / 2.0f, (size.height - 1) / 2.0f), fAngleDeg, 1.0);
    matRotation.at<double>(0, 2) += fShiftX;
    matRotation.at<double>(1, 2) += fShiftY;
    cv::warpAffine(matClean, matMoved, matRotation, size, cv::INTER_CUBIC, cv::BORDER_REFLECT101);
    // The gain comes before the noise, so it does not amplify it; values above 255 are clamped.
    matMoved.convertTo(matMoved, CV_8U, fGain);
    cv::RNG rng(11);
    CFaceScene scene;
    scene.matFixed = Noisy(matClean, rng);
    scene.matMoving = Noisy(matMoved, rng);
    scene.matWeights = cv::Mat::zeros(size, CV_8UC1);
    // Equal margins keep the rectangle centred: a width of 640 with fInner 0.5 gives 160 on each
    // side and 320 weighted columns.
    const int nMarginX = (int)(size.width * (1 - fInner) / 2), nMarginY = (int)(size.height * (1 - fInner) / 2);
    scene.matWeights(cv::Rect(nMarginX, nMarginY, size.width - 2 * nMarginX, size.height - 2 * nMarginY)).setTo(255);
    return scene;
}

double CornerDistance(const double adA[9], const cv::Matx33d& matB, cv::Size size)
{
    const cv::Matx33d matA(adA);
    double dWorst = 0;
    for (const cv::Vec3d& vecCorner : {cv::Vec3d(0, 0, 1), cv::Vec3d(size.width - 1, 0, 1),
                                       cv::Vec3d(0, size.height - 1, 1),
                                       cv::Vec3d(size.width - 1, size.height - 1, 1)})
    {
        // Dividing by the third component turns each result into pixels. Warps that differ by a
        // shift of (3, 4) give 5.
        const cv::Vec3d a = matA * vecCorner, b = matB * vecCorner;
        dWorst = std::max(dWorst, std::hypot(a[0] / a[2] - b[0] / b[2], a[1] / a[2] - b[1] / b[2]));
    }
    return dWorst;
}
