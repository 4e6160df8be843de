#pragma once

#include <string>

#include "PictureCache.h"
#include "PictureFile.h"

// A run's reading of its picture: the pictures it decodes are kept in a cache of its
// own, and it alone tells the user what went wrong: a picture that cannot be used in
// one console line, a damaged one in one line on stderr, once per run.
class CPictureLoader
{
public:
    // The picture read with nFlags, NULL when it cannot be used. The load error
    // ("Error loading image ...") is printed only where bSayUnreadable: the self-checks
    // report a picture they cannot read in their own words.
    IplImage* Load(const std::string& strFileName, int nFlags, bool bSayUnreadable);

private:
    CPictureCache cache;
    bool bDamageTold = false;
};
