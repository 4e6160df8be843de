/*
 * Builds registration inputs whose true warp is known, and measures how far a found warp lies from
 * it. MotionAbout makes a warp in crop coordinates, MovedCrop renders the picture through it, and
 * CornerDistance compares two warps in pixels. WriteShakyVideo chains the first two per frame and
 * returns the motions as ground truth.
 */
#include "RegisterFixtures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "TestSupport.h"

namespace
{
cv::Matx33d Shift(double dX, double dY)
{
    return cv::Matx33d(1, 0, dX, 0, 1, dY, 0, 0, 1);
}

cv::Point2d Mapped(const cv::Matx33d& warp, const cv::Point2d& point)
{
    // The division by the third coordinate makes perspective warps work too; it must not be zero.
    const cv::Vec3d mapped = warp * cv::Vec3d(point.x, point.y, 1);
    return cv::Point2d(mapped[0] / mapped[2], mapped[1] / mapped[2]);
}
}

cv::Mat GrayPicture()
{
    return cv::imread(PicturePath(), cv::IMREAD_GRAYSCALE);
}

// A point p of the fixed crop shows up at warp * p in the result. The rectangle at origin must lie
// inside the picture.
cv::Mat MovedCrop(const cv::Mat& matPicture, const cv::Matx33d& warp, const cv::Point& fixedOrigin,
                  const cv::Point& origin, const cv::Size& szCrop)
{
    // Picture coordinates: into the fixed crop, the motion, out of the moving crop.
    const cv::Matx33d pictureWarp = Shift(origin.x, origin.y) * warp * Shift(-fixedOrigin.x, -fixedOrigin.y);
    cv::Mat matMoved;
    cv::warpPerspective(matPicture, matMoved, pictureWarp, matPicture.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
    // The clone detaches the crop from the full-size picture buffer.
    return matMoved(cv::Rect(origin, szCrop)).clone();
}

// The center lands on center + shift: with scale 2, no rotation, center (10, 10) and shift (3, 0),
// point (11, 10) goes to (15, 10).
cv::Matx33d MotionAbout(const cv::Point2d& center, double dAngle, double dScale, const cv::Point2d& shift)
{
    const double dRadians = dAngle * CV_PI / 180.0;
    const double dCos = dScale * std::cos(dRadians);
    const double dSin = dScale * std::sin(dRadians);
    const cv::Matx33d rotation(dCos, -dSin, 0, dSin, dCos, 0, 0, 0, 1);
    return Shift(center.x + shift.x, center.y + shift.y) * rotation * Shift(-center.x, -center.y);
}

// Largest gap over the four corner pixels; pure shifts differing by (3, 4) give 5.
double CornerDistance(const cv::Matx33d& warpA, const cv::Matx33d& warpB, const cv::Size& szFixed)
{
    double dLargest = 0;
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(szFixed.width - 1, 0),
                                     cv::Point2d(0, szFixed.height - 1), cv::Point2d(szFixed.width - 1, szFixed.height - 1)})
        dLargest = std::max(dLargest, cv::norm(Mapped(warpA, corner) - Mapped(warpB, corner)));
    return dLargest;
}

cv::Matx33d WarpFromRows(const std::vector<std::vector<double>>& vecRows)
{
    // Entries absent from vecRows stay zero, so two rows leave a zero bottom row, not 0 0 1.
    cv::Matx33d warp = cv::Matx33d::zeros();
    for (size_t y = 0; y < 3 && y < vecRows.size(); y++)
        for (size_t x = 0; x < 3 && x < vecRows[y].size(); x++)
            warp((int)y, (int)x) = vecRows[y][x];
    return warp;
}

std::vector<cv::Matx33d> WriteShakyVideo(const std::string& strPath, int nFrames, const cv::Point& origin,
                                         const cv::Size& szFrame)
{
    const cv::Mat matPicture = cv::imread(PicturePath(), cv::IMREAD_COLOR);
    const cv::Point2d center(szFrame.width / 2.0, szFrame.height / 2.0);
    cv::VideoWriter writer(strPath, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, szFrame,
                           true);
    std::vector<cv::Matx33d> vecMotions;
    for (int k = 0; k < nFrames; k++)
    {
        // Each motion is relative to the unmoved crop, not the previous frame; frame 0 is already
        // shifted by about (0.6, 2).
        vecMotions.push_back(MotionAbout(center, 0.8 * std::sin(0.9 * k + 0.4), 1,
                                         {3.0 * std::sin(1.3 * k + 0.2), 2.0 * std::cos(0.7 * k)}));
        writer.write(MovedCrop(matPicture, vecMotions.back(), origin, origin, szFrame));
    }
    return vecMotions;
}
