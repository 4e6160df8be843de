#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "regcore/registration.hpp"

// What `regbench register` was asked to do, as parsed from its command line.
struct CRegisterSettings
{
    // "regbench register", for the messages.
    std::string strCommand;
    // FIXED and the MOVING pictures, in the order given.
    std::vector<std::string> vecPictures;
    std::string strVideo;
    int nReference = 0;

    std::string strMotion = "rigid";
    regcore::RegistrationOptions options;
    std::string strWeights;
    // --region X,Y,W,H; an empty rectangle when not given.
    cv::Rect region;

    // Pairs registered at a time; 0 for one per core.
    int nThreads = 1;
    bool bJson = false;
    std::string strCsv;
    std::string strWarpedDir;
    std::string strOverlayDir;
    std::string strStabilized;
};
