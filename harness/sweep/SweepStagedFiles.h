#pragma once

#include <string>
#include <vector>

// Files that appear in a directory whole or not at all: they are made in a private
// directory inside it (fresh, so that no name there is a link) and renamed into
// place together once all are complete. A rename replaces whatever the name held, a
// symbolic link itself rather than the file it points to. The private directory and
// anything left in it go on every way out.
class CStagedFiles
{
public:
    explicit CStagedFiles(const std::string& strDirectory);
    ~CStagedFiles();
    CStagedFiles(const CStagedFiles&) = delete;
    CStagedFiles& operator=(const CStagedFiles&) = delete;

    // Makes the private directory; false when the directory takes no new entry.
    bool Open();
    const std::string& StagingPath() const { return strStaging; }
    // Writes and syncs a file in the private directory; false when it cannot.
    bool Write(const std::string& strName, const std::string& strText);
    // Moves the named files, each synced, into the directory; false, with nothing
    // moved, when one is missing or empty, and false when a rename fails.
    bool Commit(const std::vector<std::string>& vecNames);

private:
    std::string strDir;
    std::string strStaging;
};

// Whether a new entry can be made in strDirectory: tried with one that is removed at
// once, since the mode bits do not tell (root passes them on a read-only system).
bool DirectoryTakesNewFiles(const std::string& strDirectory);

// The same for the directory of strFile, or of the file it names when it is a
// symbolic link, where a report replacing it is written.
bool FileDirectoryTakesNewFiles(const std::string& strFile);
