#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

// The stabilised video of --stabilized: Motion-JPEG frames in an AVI file (the container
// Debian's OpenCV writes itself), written beside the name under a hidden one and renamed
// onto it once every frame is in, so that a run that fails leaves what the name held.
// An interrupting signal may leave the hidden file behind.
class CStabilizedVideo
{
public:
    explicit CStabilizedVideo(const std::string& strPath);
    ~CStabilizedVideo();
    CStabilizedVideo(const CStabilizedVideo&) = delete;
    CStabilizedVideo& operator=(const CStabilizedVideo&) = delete;

    // False when the hidden file cannot be made.
    bool Open(double dFps, const cv::Size& szFrame, bool bColor);
    void Write(const cv::Mat& matFrame);
    // False when the rename failed; the hidden file is then removed.
    bool Commit();

private:
    std::string strTarget;
    std::string strTemporary;
    cv::VideoWriter writer;
};

// Whether the name ends in ".avi" (any case), the one container written.
bool IsAviName(const std::string& strPath);
