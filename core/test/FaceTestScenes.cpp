#include "FaceTestScenes.h"

#include "TestImages.h"

CFaceScene RotatedFaceScene(float fAngleDeg, float fShiftX, float fShiftY)
{
    const CRotatedScene scene(fAngleDeg, fShiftX, fShiftY);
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
        const float fShiftX = (float)(i % 7 - 3) * 1.25f;
        const float fShiftY = (float)(i % 5 - 2) * 1.5f;
        CFaceScene scene = RotatedFaceScene(fAngle, fShiftX, fShiftY);
        if (i == 0)
        {
            *pMatFixed = scene.matFixed;
            *pMatWeights = scene.matWeights;
        }
        vecMoving.push_back(scene.matMoving);
    }
    return vecMoving;
}
