/*
 * Registers the frames of a video against one of them. ReadReferenceFrame and RegisterVideo each
 * open the file themselves, so the second pass starts again at frame 0 and meets the reference
 * frame too. In that pass each frame goes through the one Registrar, into a record that is kept
 * and printed, and, if asked for, into the stabilised video. That video is committed after the
 * last frame.
 */
#include "RegisterVideo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <opencv2/core/utils/logger.hpp>

#include "ProgressLine.h"
#include "RegisterPictures.h"
#include "StabilizedVideo.h"
#include "regcore/registrar.hpp"

namespace
{
bool IsRegularFile(const std::string& strPath)
{
    struct stat status;
    // stat follows symbolic links, so a link to a regular file passes.
    return stat(strPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void PrintRecord(const CRegisterSettings& settings, const CRegisterRecord& record)
{
    const std::string strText = settings.bJson ? record.dump() + "\n" : DescribeFrame(record);
    std::fputs(strText.c_str(), stdout);
}
}

bool CVideoFrames::Open(const std::string& strPath, std::string& strError)
{
    // OpenCV's backends and FFmpeg (quiet at -8, read at FFmpeg's first use) would print
    // their own complaints about a file that is no video.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // The last argument 0 keeps a level the user has set in the environment. It has to come before
    // capture.open, where FFmpeg may be used for the first time.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    // Set ahead of the tests, so the text has meaning only when false is returned; after a success
    // it is left over.
    strError = "cannot be read as a video";
    // A FIFO or a device could block the program or never end.
    return IsRegularFile(strPath) && capture.open(strPath, cv::CAP_FFMPEG) && capture.isOpened();
}

bool CVideoFrames::Next(cv::Mat& matFrame)
{
    return capture.read(matFrame) && !matFrame.empty();
}

double CVideoFrames::Fps() const
{
    return capture.get(cv::CAP_PROP_FPS);
}

size_t CVideoFrames::StatedFrames() const
{
    const double dFrames = capture.get(cv::CAP_PROP_FRAME_COUNT);
    // A count that is zero, negative or NaN fails the test. Converting a negative double to size_t
    // would be undefined.
    return dFrames > 0 ? (size_t)dFrames : 0;
}

bool ReadReferenceFrame(const std::string& strPath, int nReference, cv::Mat& matReference, size_t& nFrames,
                        std::string& strError)
{
    CVideoFrames frames;
    nFrames = 0;
    if (!frames.Open(strPath, strError))
        return false;
    strError.clear();
    cv::Mat matFrame;
    // Frames are decoded one by one from the start, without seeking. Frame 2 needs three reads; a
    // video of two frames stops with nFrames at 2, which returns false with strError empty and so
    // tells "too short" from "unreadable". nReference must not be negative, as the cast would make
    // it huge.
    while (nFrames <= (size_t)nReference && frames.Next(matFrame))
        nFrames++;
    // A file without a frame is no video; one with fewer frames than asked, a usage error.
    if (nFrames == 0)
        strError = "cannot be read as a video";
    if (nFrames <= (size_t)nReference)
        return false;
    // The clone gives the caller pixels of its own, apart from the buffer the capture filled.
    matReference = matFrame.clone();
    return true;
}

CVideoOutcome RegisterVideo(const CRegisterSettings& settings, const cv::Mat& matReference,
                            const cv::Mat& matWeights, std::vector<CRegisterRecord>& vecRecords)
{
    CVideoOutcome outcome;
    CVideoFrames frames;
    std::string strError;
    if (!frames.Open(settings.strVideo, strError))
    {
        outcome.bUnreadable = true;
        return outcome;
    }
    regcore::Registrar registrar(settings.options);
    // The reference has to be set before the first registerImage.
    registrar.setReference(matReference, matWeights);
    // Building the object only works out its paths; no file is made until Open.
    CStabilizedVideo stabilized(settings.strStabilized);
    const bool bStabilize = !settings.strStabilized.empty();
    if (bStabilize && !stabilized.Open(frames.Fps(), matReference.size(), matReference.channels() == 3))
        outcome.bWriteFailed = true;
    // On a terminal that also shows the records, they show the progress themselves.
    std::optional<CProgressLine> progress;
    if (isatty(STDOUT_FILENO) != 1)
        progress.emplace(stderr, frames.StatedFrames(), "register", "registrations");
    cv::Mat matFrame;
    // Frame numbers start at 0, as nReference does. If the output could not be opened the loop
    // never starts, and no records are made.
    for (int nFrame = 0; !outcome.bWriteFailed && frames.Next(matFrame); nFrame++)
    {
        const regcore::RegistrationResult result = registrar.registerImage(matFrame);
        const CRegisterRecord identification = {
            {"video", settings.strVideo}, {"reference", settings.nReference}, {"frame", nFrame}};
        vecRecords.push_back(MakeRecord(identification, settings.options.motion, result));
        PrintRecord(settings, vecRecords.back());
        outcome.nFrames++;
        outcome.nFailed += result.success ? 0 : 1;
        // A frame that failed goes in as it came, so the output has one frame for each input frame
        // and keeps its timing.
        if (bStabilize)
            stabilized.Write(result.success ? WarpedPicture(matFrame, matReference.size(), result.warp) : matFrame);
        if (progress)
            progress->Advance(1);
    }
    // Failed registrations do not hold back the commit; they are only counted in nFailed.
    if (bStabilize && !outcome.bWriteFailed)
        outcome.bWriteFailed = !stabilized.Commit();
    return outcome;
}
