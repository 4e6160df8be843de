#pragma once

#include "FileWindow.h"

// Where a JPEG's frame header or the end of a text header may lie at most: beyond it a
// file is refused rather than walked on.
const size_t kMaxHeaderBytes = 16u << 20;

// The size a picture file states in its header, read without decoding it, so that a
// small file that claims a huge picture can be refused before its pixels take memory.
// The formats read are PNG, JPEG, WebP, TIFF, BMP, PBM/PGM/PPM, PAM, PFM, Radiance HDR
// and Sun raster, each as strictly as its decoder reads it or more so. False for any
// other file, and for a header that is broken, ends early or could be read in two ways:
// such a file is not handed to a decoder.
bool ReadPictureHeaderSize(CFileWindow& file, int& nWidth, int& nHeight);
