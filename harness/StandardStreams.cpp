#include "StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

void OpenMissingStandardStreams()
{
    for (int nFd = STDIN_FILENO; nFd <= STDERR_FILENO; nFd++)
    {
        if (fcntl(nFd, F_GETFD) != -1)
            continue;
        // open gives the lowest free descriptor, which is this one; should it give
        // another, the missing one is filled by dup2 from it.
        const int nNull = open("/dev/null", nFd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (nNull >= 0 && nNull != nFd)
        {
            dup2(nNull, nFd);
            close(nNull);
        }
    }
}
