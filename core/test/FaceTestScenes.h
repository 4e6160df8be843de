#pragma once

// Scenes for the tests of the regcore namespace's face, as cv::Mat.

#include <vector>

#include <opencv2/core.hpp>

struct CFaceScene
{
    cv::Mat matFixed;
    cv::Mat matMoving;
    cv::Mat matWeights;
};

// The core tests' rotated scene (textured 320 x 240, ConfMap on (100, 50, 150, 150)) for a
// motion of fAngleDeg about the centre and a shift.
CFaceScene RotatedFaceScene(float fAngleDeg, float fShiftX, float fShiftY);

// nCount moving images of one reference, each for its own small motion, from a fixed rule.
std::vector<cv::Mat> MovingSeries(int nCount, cv::Mat* pMatFixed, cv::Mat* pMatWeights);

// The data picture upscaled to a frame of the size, its moving frame rotated by fAngleDeg
// about the centre, shifted, times fGain, each with its own seeded noise (sigma 2); the
// weights cover the inner fInner of the frame in each direction.
CFaceScene PictureFrameScene(cv::Size size, float fInner, float fAngleDeg, float fShiftX, float fShiftY,
                             float fGain);

// The blocks' sums of a frame larger than one block round otherwise than the options
// call's pixel-order ones: the same verdict, the warps within kBlockedCornerTolerance
// pixels at the frame's corners and the measures within kBlockedMeasureTolerance.
const double kBlockedCornerTolerance = 1e-3;
const double kBlockedMeasureTolerance = 1e-5;

// The largest distance, in pixels, between the corners of a frame of the size mapped by
// the two warps (adA row-major, as the classic models give it).
double CornerDistance(const double adA[9], const cv::Matx33d& matB, cv::Size size);
