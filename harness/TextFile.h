#pragma once

#include <cstdio>
#include <memory>
#include <string>

// Opens a text file for writing, truncated, as fopen's "wt" does, and line-buffered, so
// that every complete line reaches the file as it is written and an interrupted run
// keeps the lines so far. NULL when it cannot be opened, and also when the name is
// taken by anything but a regular file: a FIFO would block the open until a reader
// came, a device would swallow or refuse the text. The caller closes it with
// CloseTextFile.
FILE* OpenTextFile(const std::string& strPath);

// Closes the file; false when a write to it or the close failed.
bool CloseTextFile(FILE* pFile);

// Closes a text file that its scope leaves open, as an exception does; a caller that
// reports the close takes the file back with release() and closes it with CloseTextFile.
struct CTextFileClose
{
    void operator()(FILE* pFile) const { CloseTextFile(pFile); }
};
using CTextFilePtr = std::unique_ptr<FILE, CTextFileClose>;

// Whether strPath is free for a new file or names a regular file this process may write;
// looks without opening anything.
bool IsWritableFileName(const std::string& strPath);
