/*
 * Points standard error at a pipe from construction until Restore, which puts it back and drains
 * the pipe; the process-wide mutex stays held until destruction.
 */
#include "StderrCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace
{
std::mutex& StderrMutex()
{
    static std::mutex mutex;
    return mutex;
}
}

CStderrCapture::CStderrCapture() : lock(StderrMutex())
{
    std::fflush(stderr);
    nSaved = dup(STDERR_FILENO);
    // Without O_NONBLOCK a full pipe would hang the writer, and Restore's last read would wait,
    // since nPipe[1] is still open.
    if (nSaved < 0 || pipe2(nPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    bActive = dup2(nPipe[1], STDERR_FILENO) >= 0;
}

CStderrCapture::~CStderrCapture()
{
    Restore();
    for (int nFd : nPipe)
    {
        if (nFd >= 0)
            close(nFd);
    }
    if (nSaved >= 0)
        close(nSaved);
}

std::string CStderrCapture::Restore()
{
    std::string strWritten;
    if (!bActive)
        return strWritten;
    std::fflush(stderr);
    dup2(nSaved, STDERR_FILENO);
    bActive = false;
    char buffer[4096];
    ssize_t nRead;
    while ((nRead = read(nPipe[0], buffer, sizeof(buffer))) > 0)
        strWritten.append(buffer, (size_t)nRead);
    return strWritten;
}
