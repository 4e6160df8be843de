#pragma once

#include <opencv2/core/core_c.h>

// Load flags of the picture, as the scenarios ask for it.
const int kLoadGray = 0;
const int kLoadColor = 1;

// Loads a picture as an 8-bit image: three channels in blue, green, red order for
// kLoadColor, one gray channel for kLoadGray. NULL when it cannot be read. The
// caller releases the image with cvReleaseImage.
IplImage* LoadPicture(const char* szFileName, int nFlags);
