#pragma once

#include "FileWindow.h"

// The header readers of the formats ReadPictureHeaderSize knows, each called on a file
// whose signature names its format. Each is true with the size its header states.

bool ReadPngSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadJpegSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadWebpSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadTiffSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadBmpSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadSunRasterSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadPnmSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadPamSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadPfmSize(CFileWindow& file, int& nWidth, int& nHeight);
bool ReadHdrSize(CFileWindow& file, int& nWidth, int& nHeight);

// Shared by the readers.
unsigned ReadBigEndian(const unsigned char* p, int nBytes);
unsigned ReadLittleEndian(const unsigned char* p, int nBytes);
// Sets the size from the header's values; false for a value beyond INT_MAX.
bool SetSize(unsigned nFileWidth, unsigned nFileHeight, int& nWidth, int& nHeight);
