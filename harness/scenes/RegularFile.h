#pragma once

#include <cstddef>
#include <vector>

// A file opened for reading if it is a regular file (a FIFO would block the program, a
// device might never end); closed with the object.
class CRegularFile
{
public:
    explicit CRegularFile(const char* szFileName);
    ~CRegularFile();
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    bool IsOpen() const { return nFd >= 0; }
    int Fd() const { return nFd; }
    size_t Size() const { return nSize; }

    // All of the file's bytes; false when it could not be read to its size.
    bool ReadAll(std::vector<unsigned char>& vecBytes) const;

private:
    void Close();

    int nFd;
    size_t nSize = 0;
};
