#pragma once

#include <opencv2/core/core_c.h>

class CPictureCache;

// Load flags of the picture, as the scenarios ask for it.
const int kLoadGray = 0;
const int kLoadColor = 1;

// The largest picture the program takes, in pixels. A run keeps 23 to 28 bytes per pixel
// (the picture, the three scene images and the aligner's float buffers) and the
// performance test spends 4 to 5 s per megapixel: 12 megapixels (4000 x 3000) took 340 MB
// and 62 s, 48 megapixels (8000 x 6000) 1.1 GB and 3 min 19 s; 400 megapixels would take
// 9 GB and half an hour. Phone and camera pictures of up to 48 megapixels stay usable.
const long long kMaxPicturePixels = 50000000;

enum PictureFault
{
    kPictureLoaded,
    kPictureUnreadable,  // no regular file, or no picture the decoders know
    kPictureTooLarge,    // more than kMaxPicturePixels
    kPictureOversized,   // a file far larger than its picture needs: kMaxPictureFileBytes
};

// The most bytes a file may hold for a picture of nPixels: 16 bytes per pixel (four
// 32-bit channels, the widest any decoder stores) and kMaxHeaderBytes of metadata. A
// file beyond it holds something else, which its decoder might walk through at every read.
long long MaxPictureFileBytes(long long nPixels);

// What reading a picture file gave.
struct CPictureRead
{
    IplImage* pImg = NULL;  // the caller releases it with cvReleaseImage
    PictureFault fault = kPictureUnreadable;
    // The decoder complained (a truncated or corrupt file): the pixels are what it could decode.
    bool bDamaged = false;
    // The size the picture has or its header states, where known; always set for
    // kPictureTooLarge and kPictureOversized.
    int nWidth = 0;
    int nHeight = 0;
    long long nFileBytes = 0;
};

// Reads a picture as an 8-bit image: three channels in blue, green, red order for
// kLoadColor, one gray channel for kLoadGray, whatever the file holds. Opens regular
// files only, reads the size from the header first and decodes only files whose header
// it could read (see ReadPictureHeaderSize), refuses a picture above kMaxPicturePixels
// and a file far larger than its picture before decoding them, and keeps the decoder's
// own messages off the console.
// With pCache, the picture is taken from it where the file holds the bytes it was last
// decoded from, and kept in it; without, the file is decoded.
CPictureRead ReadPicture(const char* szFileName, int nFlags, CPictureCache* pCache = NULL);
