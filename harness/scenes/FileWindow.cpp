/*
 * Serves requests from one cached window, refilled with pread from the requested position when a
 * request falls outside it.
 */
#include "FileWindow.h"

#include <unistd.h>

#include <algorithm>

const unsigned char* CFileWindow::At(size_t nPos, size_t nBytes)
{
    // Checking nPos first keeps nSize - nPos from wrapping below zero.
    if (nBytes > kWindowBytes || nPos > nSize || nBytes > nSize - nPos)
        return NULL;
    if (nPos >= nStart && nPos + nBytes <= nStart + vecWindow.size())
        return vecWindow.data() + (nPos - nStart);
    vecWindow.resize(std::min(kWindowBytes, nSize - nPos));
    nStart = nPos;
    size_t nDone = 0;
    while (nDone < vecWindow.size())
    {
        const ssize_t nRead = pread(nFd, vecWindow.data() + nDone, vecWindow.size() - nDone, (off_t)(nPos + nDone));
        if (nRead <= 0)
        {
            // Emptied so that no later request is served partly read bytes.
            vecWindow.clear();
            return NULL;
        }
        nDone += (size_t)nRead;
    }
    return vecWindow.data();
}
