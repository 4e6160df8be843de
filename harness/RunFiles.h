#pragma once

#include <string>

#include "SceneSettings.h"

// Where a run reads its picture and writes its files. The defaults are the menu's:
// Koala.jpg, the log and the reports in the working directory.
struct CRunFiles
{
    std::string strPicture = kPictureFileName;
    // The directory of out.txt, stat1.txt and stat2.txt; empty for the working directory.
    std::string strOutputDir;

    // The file szName in the output directory; the bare name for the working directory.
    std::string OutputPath(const char* szName) const;
};
