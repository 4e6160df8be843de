#pragma once

#include <string>
#include <vector>

// The files one run of a subcommand reads and writes, gathered in one place so that
// one check finds an output that would destroy an input or another output.
struct CRunPath
{
    // What names the file in the messages: "--csv", "--picture", "the report".
    std::string strRole;
    std::string strPath;
};

struct CRunPaths
{
    std::vector<CRunPath> vecInputs;
    std::vector<CRunPath> vecOutputs;
    // Directories that outputs go into, made when missing: "--output", "--warped".
    std::vector<CRunPath> vecDirectories;
};

// Empty when the outputs can be written as asked, else the one line that says why not:
// an output that is a symbolic link to nothing, or one that is
// an input or another output, by name, through a symbolic link or a hard link (by the
// resolved path, or by device and inode for files that exist).
std::string CheckRunPaths(const CRunPaths& paths);
