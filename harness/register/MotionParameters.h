#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "regcore/registration.hpp"

// The parameters of a motion model read back from its 3 x 3 warp (fixed to moving
// positions), by name: translation tx, ty; rigid angle_deg, tx, ty; similarity
// angle_deg, scale, tx, ty; affine a00, a01, a10, a11, tx, ty; homography the eight
// h00..h21 of the warp divided by its h22. The angle is -atan2(warp(1,0), warp(0,0)) in
// degrees, as the program's other modes and cv::getRotationMatrix2D give it; tx, ty
// are the warp's own (the shift of the origin).
using CMotionParameters = std::vector<std::pair<std::string, double>>;
CMotionParameters MotionParameters(regcore::Motion motion, const cv::Matx33d& warp);

// The parameters as a person reads them: "angle 2.0000 deg, shift (3.500, -1.250)".
std::string DescribeMotion(regcore::Motion motion, const cv::Matx33d& warp);
