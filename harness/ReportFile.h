#pragma once

#include <cstdio>
#include <functional>
#include <string>

// A report that appears under its name whole or not at all. It is written to a
// temporary file beside the name, which replaces the name only once every write, the
// sync and the close have succeeded; an interrupted or failing run leaves whatever
// the name held before, also when SIGINT, SIGTERM or SIGHUP ends it (TemporaryFiles.h).
// A name that is a symbolic link is written through the link.
class CReportFile
{
public:
    explicit CReportFile(const std::string& strPath);
    ~CReportFile();
    CReportFile(const CReportFile&) = delete;
    CReportFile& operator=(const CReportFile&) = delete;

    // Creates the temporary file; false, with nothing created, when the name is taken by
    // anything but a regular file this process may write, or its directory takes no new file.
    bool Open();
    FILE* Stream() const { return pFile; }
    // False when a write, the sync, the close or the rename failed; the temporary file
    // is then removed.
    bool Commit();

private:
    void Discard();

    std::string strTarget;
    std::string strTemporary;
    FILE* pFile;
};

// Whether CReportFile could open strPath now, by the same tests; creates nothing.
bool CanCreateReport(const std::string& strPath);

// Writes a report with fnWrite; prints "Error: file NAME can't be opened for writing."
// or "Error: file NAME can't be written." and returns false when it could not.
bool WriteReportFile(const std::string& strPath, const std::function<void(FILE* pReport)>& fnWrite);
