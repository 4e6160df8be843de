#pragma once

#include "PictureFile.h"

// ReadPicture, telling the user what went wrong: a picture too large in one console
// line, a damaged one in one line on stderr, once per run. NULL when it cannot be
// used; *pFault, when given, says why.
IplImage* LoadPicture(const char* szFileName, int nFlags, PictureFault* pFault = NULL);
