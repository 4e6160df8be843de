#pragma once

#include <string>

// Picture files made to fault the loader, each written to strPath. The default picture
// is read through PicturePath().

// The huge size the forged headers below state: 56 megapixels, above the program's limit
// yet small enough that a decoder that ran anyway would not take gigabytes.
const int kForgedWidth = 8000;
const int kForgedHeight = 7000;

// A small picture of the format whose header states kForgedWidth x kForgedHeight.
void MakeForgedPng(const std::string& strPath);
void MakeForgedPpm(const std::string& strPath);
void MakeForgedPgm(const std::string& strPath);
void MakeForgedPbm(const std::string& strPath);
void MakeForgedPam(const std::string& strPath);
void MakeForgedPfm(const std::string& strPath);
void MakeForgedBmp(const std::string& strPath);
void MakeForgedTiff(const std::string& strPath);
void MakeForgedHdr(const std::string& strPath);
void MakeForgedWebp(const std::string& strPath);
void MakeForgedLosslessWebp(const std::string& strPath);
void MakeForgedSunRaster(const std::string& strPath);
// A PPM header whose width ends in '#': the decoder takes that byte as the end of the
// number, not as the start of a comment, and reads a height of 7000000 (8 x 7000000).
void MakeForgedPpmBehindCommentSign(const std::string& strPath);
// A PAM header of a small picture with "DICM" at byte 128, which makes a DICOM file.
void MakePamWithDicomMark(const std::string& strPath);

// The default JPEG whose frame header states kForgedWidth x kForgedHeight ...
void MakeForgedJpeg(const std::string& strPath);
// ... behind 1.2 MB of application segments;
void MakeForgedJpegBehindMetadata(const std::string& strPath);
// ... behind a restart marker (RST0) or a TEM marker, neither of which has a length,
// then an application segment that holds a small fake frame header right where a walk
// that took the marker's next two bytes for its length would land.
void MakeForgedJpegBehindRestartMarker(const std::string& strPath);
void MakeForgedJpegBehindTemMarker(const std::string& strPath);

// The default picture as PNG with a text chunk whose checksum is wrong: the decoder
// warns about it and gives the picture whole.
void MakePngWithBadTextChecksum(const std::string& strPath);
// The default picture as PNG followed by zero bytes up to nBeyondLimit bytes beyond the
// most the program takes for its size (0: exactly that many).
void MakePngWithTrailingBytes(const std::string& strPath, long long nBeyondLimit);
// The default picture as PNG with image data chunks of 1 MiB before its end chunk, enough
// to pass the most the program takes for its size.
void MakePngWithExtraImageData(const std::string& strPath);
// The default picture as JPEG 2000, a format whose header the program does not read.
void MakeJpeg2000(const std::string& strPath);
