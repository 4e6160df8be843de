#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "RegisterRecord.h"
#include "RegisterSettings.h"

// A video's frames, read one after the other with OpenCV's FFmpeg backend.
class CVideoFrames
{
public:
    // False, with the reason in strError, when the file is no video that can be read.
    bool Open(const std::string& strPath, std::string& strError);
    bool Next(cv::Mat& matFrame);
    double Fps() const;
    // The frame count the container states; 0 when unknown.
    size_t StatedFrames() const;

private:
    cv::VideoCapture capture;
};

// Frame nReference of the video; false, with the frames there are in nFrames, when it
// has fewer, or with strError when it cannot be read.
bool ReadReferenceFrame(const std::string& strPath, int nReference, cv::Mat& matReference, size_t& nFrames,
                        std::string& strError);

// What a video run did.
struct CVideoOutcome
{
    size_t nFrames = 0;
    size_t nFailed = 0;
    // The video could not be opened again after its reference frame was read.
    bool bUnreadable = false;
    // The stabilised video could not be written.
    bool bWriteFailed = false;
};

// Registers every frame of settings.strVideo against matReference through one
// regcore::Registrar (the reference precomputed once) and prints a record per frame
// (a JSON line or a human line), a progress line on standard error when it is a terminal
// and standard output is not,
// writes --stabilized (failed frames unchanged); the records into vecRecords.
CVideoOutcome RegisterVideo(const CRegisterSettings& settings, const cv::Mat& matReference,
                            const cv::Mat& matWeights, std::vector<CRegisterRecord>& vecRecords);
