/*
 * Keeps a descriptor only for a regular file, with its size as of opening, and reads by position,
 * leaving the file offset alone.
 */
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK lets open return on a FIFO without a writer, so that fstat can turn it down.
CRegularFile::CRegularFile(const char* szFileName) : nFd(open(szFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
    struct stat info;
    if (nFd >= 0 && fstat(nFd, &info) == 0 && S_ISREG(info.st_mode))
        nSize = (size_t)info.st_size;
    else
        Close();
}

CRegularFile::~CRegularFile()
{
    Close();
}

bool CRegularFile::ReadAll(std::vector<unsigned char>& vecBytes) const
{
    vecBytes.resize(nSize);
    size_t nDone = 0;
    while (nDone < nSize)
    {
        const ssize_t nRead = pread(nFd, vecBytes.data() + nDone, nSize - nDone, (off_t)nDone);
        if (nRead <= 0)
            return false;
        nDone += (size_t)nRead;
    }
    return true;
}

void CRegularFile::Close()
{
    if (nFd >= 0)
        close(nFd);
    nFd = -1;
}
