#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

// Bytes of an open file by their position, read a window at a time as a header walk
// asks for them, so that a walk can jump far into a file without reading all of it.
class CFileWindow
{
public:
    CFileWindow(int nFileFd, size_t nFileSize) : nFd(nFileFd), nSize(nFileSize) {}

    size_t Size() const { return nSize; }

    // nBytes (at most kWindowBytes) from nPos on, valid up to the next call; NULL where
    // the file ends before them or cannot be read.
    const unsigned char* At(size_t nPos, size_t nBytes);

    static constexpr size_t kWindowBytes = 64 << 10;

private:
    int nFd;
    size_t nSize;
    size_t nStart = 0;
    std::vector<unsigned char> vecWindow;
};
