/*
 * Reads the parameters of a motion model back from its 3 x 3 warp, as named numbers or as a phrase
 * for people. Both functions choose by the motion they are told and do not check that the warp has
 * that form: a sheared warp passed as Rigid still yields one angle and a shift. Homography leaves
 * either switch and is handled after it.
 */
#include "MotionParameters.h"

#include <cmath>
#include <cstdio>

namespace
{
// The program's angle: the one cv::getRotationMatrix2D takes to make the warp's rotation,
// the opposite of the matrix's own (positive turns the picture counter-clockwise on screen).
double AngleDegrees(const cv::Matx33d& warp)
{
    // + 0.0 turns the identity's -0 into 0.
    return -std::atan2(warp(1, 0), warp(0, 0)) * 180.0 / CV_PI + 0.0;
}

double Scale(const cv::Matx33d& warp)
{
    // The length of the first column, which a rotation leaves unchanged: (1.2, 1.6) gives 2.
    return std::hypot(warp(0, 0), warp(1, 0));
}

// Takes up to four doubles. Formats using fewer are fine, as printf ignores surplus arguments, but
// each conversion must be one for a double. Text beyond 159 characters is cut off.
std::string Printed(const char* szFormat, double dA, double dB = 0, double dC = 0, double dD = 0)
{
    char szText[160];
    std::snprintf(szText, sizeof(szText), szFormat, dA, dB, dC, dD);
    return szText;
}

std::string Shift(const cv::Matx33d& warp)
{
    return Printed("shift (%.3f, %.3f)", warp(0, 2), warp(1, 2));
}
}

CMotionParameters MotionParameters(regcore::Motion motion, const cv::Matx33d& warp)
{
    const double dTx = warp(0, 2);
    const double dTy = warp(1, 2);
    switch (motion)
    {
    case regcore::Motion::Translation:
        return {{"tx", dTx}, {"ty", dTy}};
    case regcore::Motion::Rigid:
        // A first column starting (0.99939, -0.03490) gives an angle of about +2 degrees.
        return {{"angle_deg", AngleDegrees(warp)}, {"tx", dTx}, {"ty", dTy}};
    case regcore::Motion::Similarity:
        return {{"angle_deg", AngleDegrees(warp)}, {"scale", Scale(warp)}, {"tx", dTx}, {"ty", dTy}};
    case regcore::Motion::Affine:
        return {{"a00", warp(0, 0)}, {"a01", warp(0, 1)}, {"a10", warp(1, 0)},
                {"a11", warp(1, 1)}, {"tx", dTx},         {"ty", dTy}};
    case regcore::Motion::Homography:
        break;
    }
    CMotionParameters parameters;
    const char* const kNames[8] = {"h00", "h01", "h02", "h10", "h11", "h12", "h20", "h21"};
    // Walks the matrix row by row and stops before h22, which the division makes 1: i = 5 reads
    // row 1, column 2, named h12.
    for (int i = 0; i < 8; i++)
        parameters.push_back({kNames[i], warp(i / 3, i % 3) / warp(2, 2)});
    return parameters;
}

std::string DescribeMotion(regcore::Motion motion, const cv::Matx33d& warp)
{
    switch (motion)
    {
    case regcore::Motion::Translation:
        return Shift(warp);
    case regcore::Motion::Rigid:
        return Printed("angle %.4f deg, ", AngleDegrees(warp)) + Shift(warp);
    case regcore::Motion::Similarity:
        return Printed("angle %.4f deg, scale %.5f, ", AngleDegrees(warp), Scale(warp)) + Shift(warp);
    case regcore::Motion::Affine:
        return Printed("linear part [%.5f %.5f; %.5f %.5f], ", warp(0, 0), warp(0, 1), warp(1, 0), warp(1, 1)) +
               Shift(warp);
    case regcore::Motion::Homography:
        break;
    }
    // Eight numbers make no readable phrase, so this text only points to the matrix, which has to
    // be printed after it.
    return "the warp below";
}
