/*
 * Finds an output of a run that would overwrite an input or another output. CheckRunPaths takes
 * the outputs in order, refuses a dangling link first, and then has Collision compare the output's
 * identity with the inputs and the earlier outputs. The first problem found ends the check and
 * becomes the message; vecDirectories plays no part in it.
 */
#include "RunPaths.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// Where a path leads: its resolved name and, when it exists, its device and inode.
struct CFileIdentity
{
    std::string strResolved;
    bool bExists = false;
    dev_t nDevice = 0;
    ino_t nInode = 0;
};

CFileIdentity IdentityOf(const std::string& strPath)
{
    CFileIdentity identity;
    std::error_code error;
    // Resolves the part of the path that exists and normalises the rest, so an output not yet
    // created can still be compared by name.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(strPath, error), error);
    identity.strResolved = error ? fs::absolute(strPath, error).lexically_normal().string() : resolved.string();
    struct stat status;
    if (stat(strPath.c_str(), &status) == 0)
    {
        identity.bExists = true;
        identity.nDevice = status.st_dev;
        identity.nInode = status.st_ino;
    }
    return identity;
}

bool SameFile(const CFileIdentity& a, const CFileIdentity& b)
{
    if (a.strResolved == b.strResolved)
        return true;
    // Inode numbers are unique only within a device, hence both are compared. Without the bExists
    // tests, two missing files would match on their zero defaults.
    return a.bExists && b.bExists && a.nDevice == b.nDevice && a.nInode == b.nInode;
}

bool IsDanglingLink(const std::string& strPath)
{
    struct stat status;
    // lstat looks at the link itself and stat at what it leads to.
    return lstat(strPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && stat(strPath.c_str(), &status) != 0;
}

std::string Named(const CRunPath& path)
{
    return path.strRole + " " + path.strPath;
}

// The first input or earlier output that is the same file as vecOutputs[nOutput].
const CRunPath* Collision(const CRunPaths& paths, size_t nOutput)
{
    const CFileIdentity output = IdentityOf(paths.vecOutputs[nOutput].strPath);
    for (const CRunPath& input : paths.vecInputs)
        if (SameFile(output, IdentityOf(input.strPath)))
            return &input;
    // Looking only at earlier outputs covers each pair once: output 2 is compared with 0 and 1,
    // and output 1 with 0.
    for (size_t i = 0; i < nOutput; i++)
        if (SameFile(output, IdentityOf(paths.vecOutputs[i].strPath)))
            return &paths.vecOutputs[i];
    return NULL;
}
}

std::string CheckRunPaths(const CRunPaths& paths)
{
    for (size_t i = 0; i < paths.vecOutputs.size(); i++)
    {
        const CRunPath& output = paths.vecOutputs[i];
        if (IsDanglingLink(output.strPath))
            return Named(output) + " is a symbolic link to a file that does not exist";
        const CRunPath* pOther = Collision(paths, i);
        if (pOther != NULL)
            return Named(output) + " is the same file as " + Named(*pOther);
    }
    return "";
}
