#include "PictureLoad.h"

#include <cstdio>

#include "Console.h"

IplImage* LoadPicture(const char* szFileName, int nFlags, PictureFault* pFault)
{
    const CPictureRead read = ReadPicture(szFileName, nFlags);
    if (pFault != NULL)
        *pFault = read.fault;
    if (read.fault == kPictureTooLarge)
    {
        ConsolePrint("Error: image %s has %d x %d pixels, more than the %lld the program takes.\n", szFileName,
                           read.nWidth, read.nHeight, kMaxPicturePixels);
    }
    if (read.fault == kPictureOversized)
    {
        ConsolePrint("Error: image %s holds %lld bytes, more than the %lld its %d x %d pixels take at most.\n",
                     szFileName, read.nFileBytes, MaxPictureFileBytes((long long)read.nWidth * read.nHeight),
                     read.nWidth, read.nHeight);
    }
    static bool bDamageTold = false;
    if (read.bDamaged && read.pImg != NULL && !bDamageTold)
    {
        std::fprintf(stderr, "Warning: image %s is damaged; it is used as far as it decodes.\n", szFileName);
        bDamageTold = true;
    }
    return read.pImg;
}
