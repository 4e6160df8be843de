/*
 * Writes a Motion-JPEG video under a temporary name and moves it onto the wanted one at the end.
 * The calls run Open, Write for each frame, Commit; an object destroyed before Commit deletes its
 * unfinished file.
 */
#include "StabilizedVideo.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// Players take this for a video whose own rate is unknown.
const double kDefaultFps = 25;
}

CStabilizedVideo::CStabilizedVideo(const std::string& strPath) : strTarget(strPath)
{
    std::error_code error;
    // Resolves symbolic links, so the rename replaces the file a link points to and not the link.
    // The target itself need not exist yet.
    const fs::path target = fs::weakly_canonical(fs::absolute(strPath, error), error);
    if (!error)
        strTarget = target.string();
    const fs::path path(strTarget);
    // In the target's directory because rename cannot cross file systems. For /v/out.avi and
    // process 4242 the name is /v/.out.avi.4242.avi.
    strTemporary = (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(getpid()) + ".avi"))
                       .string();
}

CStabilizedVideo::~CStabilizedVideo()
{
    // Commit has closed the writer, so after it nothing is removed here.
    if (writer.isOpened())
    {
        writer.release();
        std::remove(strTemporary.c_str());
    }
}

bool CStabilizedVideo::Open(double dFps, const cv::Size& szFrame, bool bColor)
{
    return writer.open(strTemporary, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                       dFps > 0 ? dFps : kDefaultFps, szFrame, bColor);
}

void CStabilizedVideo::Write(const cv::Mat& matFrame)
{
    writer.write(matFrame);
}

bool CStabilizedVideo::Commit()
{
    // Closing completes the AVI file, so it must come before the rename.
    writer.release();
    if (std::rename(strTemporary.c_str(), strTarget.c_str()) == 0)
        return true;
    std::remove(strTemporary.c_str());
    return false;
}

bool IsAviName(const std::string& strPath)
{
    std::string strEnding = fs::path(strPath).extension().string();
    for (char& ch : strEnding)
        ch = (char)std::tolower((unsigned char)ch);
    return strEnding == ".avi";
}
