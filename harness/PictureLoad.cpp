/*
 * Reads a picture through the loader's cache and turns the fault found into at most one console
 * line. The caller gets the image pointer of the read whatever was printed. Damage is told apart
 * from faults, on stderr, and only for a picture that can be used.
 */
#include "PictureLoad.h"

#include <cstdio>

#include "Console.h"

IplImage* CPictureLoader::Load(const std::string& strFileName, int nFlags, bool bSayUnreadable)
{
    const CPictureRead read = ReadPicture(strFileName.c_str(), nFlags, &cache);
    const char* szFileName = strFileName.c_str();
    switch (read.fault)
    {
    case kPictureLoaded:
        break;
    case kPictureUnreadable:
        if (bSayUnreadable)
            ConsolePrint("Error loading image %s.\n", szFileName);
        break;
    case kPictureTooLarge:
        ConsolePrint("Error: image %s has %d x %d pixels, more than the %lld the program takes.\n", szFileName,
                     read.nWidth, read.nHeight, kMaxPicturePixels);
        break;
    case kPictureOversized:
        // Width is widened first, so that the product cannot overflow an int.
        ConsolePrint("Error: image %s holds %lld bytes, more than the %lld its %d x %d pixels take at most.\n",
                     szFileName, read.nFileBytes, MaxPictureFileBytes((long long)read.nWidth * read.nHeight),
                     read.nWidth, read.nHeight);
        break;
    }
    if (read.bDamaged && read.pImg != NULL && !bDamageTold)
    {
        std::fprintf(stderr, "Warning: image %s is damaged; it is used as far as it decodes.\n", szFileName);
        bDamageTold = true;
    }
    return read.pImg;
}
