/*
 * Puts finished files into a directory by writing them in a temporary directory inside it and
 * renaming them, and probes whether a directory takes new entries. The order is Open, then Write
 * or other writers using StagingPath, then Commit; the destructor clears up whatever stage was
 * reached. Staging inside the target lets rename move a file without copying it.
 */
#include "SweepStagedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{
bool WriteAll(int nFd, const std::string& strText)
{
    size_t nDone = 0;
    while (nDone < strText.size())
    {
        const ssize_t nWritten = write(nFd, strText.data() + nDone, strText.size() - nDone);
        if (nWritten < 0 && errno != EINTR)
            return false;
        // write may take only part of the text, so the loop goes on from nDone. An interrupted
        // call adds nothing and is tried again.
        nDone += nWritten > 0 ? (size_t)nWritten : 0;
    }
    return true;
}

// A regular file with something in it, synced to the disk.
bool IsCompleteFile(const std::string& strPath)
{
    const int nFd = open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd < 0)
        return false;
    struct stat status;
    const bool bComplete = fstat(nFd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 && fsync(nFd) == 0;
    close(nFd);
    return bComplete;
}
}

CStagedFiles::CStagedFiles(const std::string& strDirectory) : strDir(strDirectory) {}

CStagedFiles::~CStagedFiles()
{
    std::error_code error;
    // The path is empty unless Open succeeded. The error_code form keeps a failed removal from
    // throwing out of the destructor.
    if (!strStaging.empty())
        std::filesystem::remove_all(strStaging, error);
}

bool CStagedFiles::Open()
{
    std::string strTemplate = (std::filesystem::path(strDir) / ".sweep-plots.XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the name is kept only after it succeeds.
    if (mkdtemp(&strTemplate[0]) == NULL)
        return false;
    strStaging = strTemplate;
    return true;
}

bool CStagedFiles::Write(const std::string& strName, const std::string& strText)
{
    const std::string strPath = strStaging + "/" + strName;
    // O_EXCL makes a second Write of the same name fail.
    const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (nFd < 0)
        return false;
    const bool bWritten = WriteAll(nFd, strText) && fsync(nFd) == 0;
    // close stands first so that it runs even after a failed write.
    return close(nFd) == 0 && bWritten;
}

bool CStagedFiles::Commit(const std::vector<std::string>& vecNames)
{
    // All files are checked before the first rename, so an incomplete one leaves the directory
    // untouched.
    for (const std::string& strName : vecNames)
        if (!IsCompleteFile(strStaging + "/" + strName))
            return false;
    for (const std::string& strName : vecNames)
        if (std::rename((strStaging + "/" + strName).c_str(), (strDir + "/" + strName).c_str()) != 0)
            return false;
    return true;
}

bool DirectoryTakesNewFiles(const std::string& strDirectory)
{
    std::string strTemplate = (std::filesystem::path(strDirectory) / ".regbench-probe.XXXXXX").string();
    if (mkdtemp(&strTemplate[0]) == NULL)
        return false;
    rmdir(strTemplate.c_str());
    return true;
}

bool FileDirectoryTakesNewFiles(const std::string& strFile)
{
    std::error_code error;
    // Follows links and also accepts a file that does not exist yet.
    const std::filesystem::path pathFile = std::filesystem::weakly_canonical(strFile, error);
    if (error)
        return false;
    const std::filesystem::path pathDir = pathFile.parent_path();
    return DirectoryTakesNewFiles(pathDir.empty() ? std::string(".") : pathDir.string());
}
