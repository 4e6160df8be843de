#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

// The data picture in grey as the program makes it (I1), I2 showing it through a
// 3 x 3 warp W that maps I1 positions to I2 positions, and ConfMap 255 on a rectangle.
class CPictureScene
{
public:
    CPictureScene(const double adW[9], CvRect rect, int nInterpolation);
    CPictureScene(const CPictureScene&) = delete;
    CPictureScene& operator=(const CPictureScene&) = delete;

    // A rotation by fAngleDeg about the picture's centre followed by a shift, as the
    // program's scenes have it.
    static void RigidMatrix(float fAngleDeg, float fShiftX, float fShiftY, double adW[9]);

    // I2 <- saturate(dGain * I2 + dBias).
    void ChangeBrightness(double dGain, double dBias);

    // The largest distance between W's and adEstimate's images of the rectangle's corners.
    double CornerError(const double adEstimate[9]) const;

    IplImage* I1() { return &imgI1; }
    IplImage* I2() { return &imgI2; }
    IplImage* ConfMap() { return &imgConfMap; }

    double adTrue[9];
    CvRect rectConf;

private:
    cv::Mat matI1, matI2, matConfMap;
    IplImage imgI1, imgI2, imgConfMap;
};
