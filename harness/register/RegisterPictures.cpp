/*
 * Makes the pictures that show a registration and writes them as PNG files. An overlay is built
 * from gray copies: the moving one is resampled twice, with the identity and with the found warp,
 * and each result is merged with the fixed one into a half of its own.
 */
#include "RegisterPictures.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ReportFile.h"
#include "regcore/image.hpp"

namespace
{
// The gap between the two halves of an overlay.
const int kOverlayGap = 4;

// Fixed in blue and red, moving in green.
cv::Mat Composite(const cv::Mat& matFixedGray, const cv::Mat& matMovingGray)
{
    cv::Mat matComposite;
    // OpenCV's channel order is blue, green, red. Fixed 200 over moving 200 gives a gray pixel,
    // fixed 200 over moving 0 a magenta one.
    const std::vector<cv::Mat> vecChannels = {matFixedGray, matMovingGray, matFixedGray};
    cv::merge(vecChannels, matComposite);
    return matComposite;
}
}


cv::Mat WarpedPicture(const cv::Mat& matMoving, const cv::Size& szFixed, const cv::Matx33d& warp)
{
    cv::Mat matWarped;
    // warp already leads from output to source positions, so the flag keeps OpenCV from inverting
    // it. With a shift of 5 in x, output column 10 is taken from source column 15.
    cv::warpPerspective(matMoving, matWarped, warp, szFixed, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return matWarped;
}

cv::Mat OverlayPicture(const cv::Mat& matFixed, const cv::Mat& matMoving, const cv::Matx33d& warp)
{
    const cv::Mat matFixedGray = regcore::toGray8(matFixed, "fixed");
    const cv::Mat matMovingGray = regcore::toGray8(matMoving, "moving");
    const cv::Size szFixed = matFixedGray.size();
    const cv::Mat matBefore = Composite(matFixedGray, WarpedPicture(matMovingGray, szFixed, cv::Matx33d::eye()));
    const cv::Mat matAfter = Composite(matFixedGray, WarpedPicture(matMovingGray, szFixed, warp));
    // For a fixed picture 640 wide the overlay is 1284 wide, and its right half starts at column
    // 644. The white fill remains visible in the gap.
    cv::Mat matOverlay(szFixed.height, 2 * szFixed.width + kOverlayGap, CV_8UC3, cv::Scalar::all(255));
    // copyTo fills the view in place only while size and type agree; otherwise it would allocate a
    // new matrix and leave the overlay white.
    matBefore.copyTo(matOverlay(cv::Rect(0, 0, szFixed.width, szFixed.height)));
    matAfter.copyTo(matOverlay(cv::Rect(szFixed.width + kOverlayGap, 0, szFixed.width, szFixed.height)));
    return matOverlay;
}

std::string PictureOutputPath(const std::string& strDirectory, const std::string& strMoving)
{
    const std::filesystem::path name = std::filesystem::path(strMoving).filename().replace_extension(".png");
    return (std::filesystem::path(strDirectory) / name).string();
}

bool WritePng(const std::string& strPath, const cv::Mat& matPicture)
{
    cv::Mat matWritten = matPicture;
    // Takes 1.0 as full scale: it becomes 65535, and values outside 0 to 1 are clipped to the
    // ends. convertTo allocates new pixels for the other type, so matPicture stays as it was.
    if (matPicture.depth() == CV_32F)
        matPicture.convertTo(matWritten, CV_16U, 65535.0);
    std::vector<unsigned char> vecBytes;
    // Encoding in memory first means that a picture PNG cannot hold fails before the output file
    // is opened.
    if (!cv::imencode(".png", matWritten, vecBytes))
        return false;
    CReportFile file(strPath);
    if (!file.Open())
        return false;
    std::fwrite(vecBytes.data(), 1, vecBytes.size(), file.Stream());
    return file.Commit();
}
