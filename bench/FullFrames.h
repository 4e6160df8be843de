#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Full frames made from the data picture: the picture upscaled (bicubic) to cover the
// frame and cropped to it, one reference and a series of moving frames, each a rigid
// motion about the frame's centre of the same clean picture, each frame with its own
// seeded Gaussian noise. The weights cover the inner 80% of the reference.
struct CFullFrames
{
    cv::Mat matFixed;
    cv::Mat matWeights;
    std::vector<cv::Mat> vecMoving;
    // Maps reference positions to the positions of the moving frame showing the same content.
    std::vector<cv::Matx33d> vecTruth;
};

struct CFullFrameSettings
{
    cv::Size size;
    int nFrames = 0;
    unsigned nSeed = 0;
    // Rotation in degrees and shift in pixels along each axis, each of a random sign.
    double dMinDegrees = 1, dMaxDegrees = 3;
    double dMinShift = 2, dMaxShift = 20;
    double dNoiseSigma = 2;
};

// Throws std::runtime_error when the picture cannot be read.
CFullFrames MakeFullFrames(const char* szPicture, const CFullFrameSettings& settings);

// The largest distance between where a warp and the truth put the frame's four corners.
double CornerError(const cv::Matx33d& matWarp, const cv::Matx33d& matTruth, cv::Size size);
