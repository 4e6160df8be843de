#pragma once

#include <cstddef>

// The size a picture file states in its header, read without decoding it, so that a
// small file that claims a huge picture can be refused before its pixels take memory.
// True for a PNG or a JPEG whose header gives the size; false for other formats and
// for headers that end early.
bool ReadPictureHeaderSize(const unsigned char* pBytes, size_t nBytes, int& nWidth, int& nHeight);
