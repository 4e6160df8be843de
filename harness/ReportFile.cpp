/*
 * Builds a report in a hidden temporary file in the target's own directory and renames it over the
 * target at the end. The calls go Open, writes to Stream, then Commit; WriteReportFile runs that
 * order around one callback. A non-empty strTemporary means a registered temporary file still has
 * to be removed, and a non-null pFile means the stream is still open. Discard reads these two, so
 * it can undo any stage and does nothing after a successful Commit.
 */
#include "ReportFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "Console.h"
#include "TemporaryFiles.h"
#include "TextFile.h"

namespace
{
// The file the name refers to: the link's target for a symbolic link that resolves.
std::string TargetOf(const std::string& strPath)
{
    struct stat status;
    char szResolved[PATH_MAX];
    if (lstat(strPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && realpath(strPath.c_str(), szResolved))
        return szResolved;
    return strPath;
}

// The report keeps the mode of the file it replaces; a new one gets fopen's.
mode_t ReportMode(const std::string& strTarget)
{
    struct stat status;
    if (stat(strTarget.c_str(), &status) == 0)
        return status.st_mode & 07777;
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a new
    // report gets 0666 & ~022 = 0644.
    const mode_t nMask = umask(0);
    umask(nMask);
    return 0666 & ~nMask;
}

std::string TemporaryTemplate(const std::string& strTarget)
{
    const std::filesystem::path path(strTarget);
    // out/a.csv gives out/.a.csv.XXXXXX; staying in the same directory lets rename replace the
    // target in one step.
    return (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
}

std::string DirectoryOf(const std::string& strTarget)
{
    const std::filesystem::path parent = std::filesystem::path(strTarget).parent_path();
    // A bare name has an empty parent, which faccessat would not take for the working directory.
    return parent.empty() ? std::string(".") : parent.string();
}
}

bool CanCreateReport(const std::string& strPath)
{
    const std::string strTarget = TargetOf(strPath);
    return IsWritableFileName(strTarget) &&
           faccessat(AT_FDCWD, DirectoryOf(strTarget).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

CReportFile::CReportFile(const std::string& strPath) : strTarget(TargetOf(strPath)), pFile(NULL) {}

CReportFile::~CReportFile()
{
    Discard();
}

bool CReportFile::Open()
{
    if (!IsWritableFileName(strTarget))
        return false;
    const int nFd = CreateTemporaryFile(TemporaryTemplate(strTarget), strTemporary);
    if (nFd < 0)
        return false;
    pFile = fdopen(nFd, "w");
    if (pFile == NULL || fchmod(nFd, ReportMode(strTarget)) != 0)
    {
        // Without a stream the descriptor is still ours to close; with one, the fclose in Discard
        // closes it.
        if (pFile == NULL)
            close(nFd);
        Discard();
        return false;
    }
    return true;
}

bool CReportFile::Commit()
{
    if (pFile == NULL)
        return false;
    // The flush must come before fsync, which sees only what has left the stream's buffer. The
    // fclose below runs whatever the outcome.
    const bool bWritten = std::fflush(pFile) == 0 && std::ferror(pFile) == 0 && fsync(fileno(pFile)) == 0;
    const bool bClosed = std::fclose(pFile) == 0;
    pFile = NULL;
    if (!bWritten || !bClosed || std::rename(strTemporary.c_str(), strTarget.c_str()) != 0)
    {
        Discard();
        return false;
    }
    // Forgotten only after the rename, so that a signal before it still removes the temporary
    // file.
    ForgetTemporaryFile(strTemporary);
    strTemporary.clear();
    return true;
}

void CReportFile::Discard()
{
    if (pFile != NULL)
        std::fclose(pFile);
    pFile = NULL;
    if (!strTemporary.empty())
    {
        unlink(strTemporary.c_str());
        ForgetTemporaryFile(strTemporary);
    }
    strTemporary.clear();
}

bool WriteReportFile(const std::string& strPath, const std::function<void(FILE* pReport)>& fnWrite)
{
    CReportFile report(strPath);
    if (!report.Open())
    {
        ConsolePrint("Error: file %s can't be opened for writing.\n", strPath.c_str());
        return false;
    }
    fnWrite(report.Stream());
    if (!report.Commit())
    {
        ConsolePrint("Error: file %s can't be written.\n", strPath.c_str());
        return false;
    }
    return true;
}
