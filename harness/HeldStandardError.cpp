/*
 * Points descriptor 2 at a temporary file for the object's lifetime, then restores it and copies
 * the file out unless dropped.
 */
#include "HeldStandardError.h"

#include <unistd.h>

CHeldStandardError::CHeldStandardError() : pHeld(std::tmpfile()), nSaved(-1), bDropped(false)
{
    if (pHeld == NULL)
        return;
    // Sends text already buffered to the real standard error, not into the file.
    std::fflush(stderr);
    nSaved = dup(STDERR_FILENO);
    if (nSaved >= 0 && dup2(fileno(pHeld), STDERR_FILENO) < 0)
    {
        close(nSaved);
        nSaved = -1;
    }
}

CHeldStandardError::~CHeldStandardError()
{
    if (pHeld == NULL)
        return;
    if (nSaved >= 0)
    {
        std::fflush(stderr);
        dup2(nSaved, STDERR_FILENO);
        close(nSaved);
    }
    // The held bytes go out as they are, in one go where the stream takes them.
    char szBuffer[4096];
    size_t nRead;
    // Writing left the shared file offset at the end.
    std::rewind(pHeld);
    while (nSaved >= 0 && !bDropped && (nRead = std::fread(szBuffer, 1, sizeof(szBuffer), pHeld)) > 0)
    {
        if (write(STDERR_FILENO, szBuffer, nRead) != (ssize_t)nRead)
            break;
    }
    std::fclose(pHeld);
}
