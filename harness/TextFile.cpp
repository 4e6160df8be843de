/*
 * Opens line-buffered text files for writing on regular files only, and reports write errors when
 * they are closed. The name is checked first, and the descriptor again once open, since the name
 * may change hands in between.
 */
#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool IsWritableFileName(const std::string& strPath)
{
    struct stat status;
    // A name that does not exist is free to use; other errors, such as a directory that may not be
    // searched, count as not writable.
    if (stat(strPath.c_str(), &status) != 0)
        return errno == ENOENT;
    return S_ISREG(status.st_mode) && faccessat(AT_FDCWD, strPath.c_str(), W_OK, AT_EACCESS) == 0;
}

FILE* OpenTextFile(const std::string& strPath)
{
    if (!IsWritableFileName(strPath))
        return NULL;
    // Without blocking, in case a FIFO took the name since the look; checked again on the open file.
    const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (nFd < 0)
        return NULL;
    struct stat status;
    // Setting the flags to 0 takes O_NONBLOCK off again, so later writes behave as on an ordinary
    // file.
    if (fstat(nFd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(nFd, F_SETFL, 0) != 0)
    {
        close(nFd);
        return NULL;
    }
    FILE* pFile = fdopen(nFd, "w");
    if (pFile == NULL)
    {
        close(nFd);
        return NULL;
    }
    setvbuf(pFile, NULL, _IOLBF, BUFSIZ);
    return pFile;
}

bool CloseTextFile(FILE* pFile)
{
    // The error flag must be read before fclose, after which the stream no longer exists. The
    // close comes first in the return so that it runs even after a failed write.
    const bool bWritten = std::ferror(pFile) == 0;
    return (std::fclose(pFile) == 0) && bWritten;
}
