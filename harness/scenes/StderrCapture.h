#pragma once

#include <mutex>
#include <string>

// Standard error goes into a pipe while a decoder runs, so that the program can say in
// its own words that it complained. Standard error belongs to the process: one capture
// at a time, the others wait. What does not fit into the pipe (64 KB) is dropped.
class CStderrCapture
{
public:
    CStderrCapture();
    ~CStderrCapture();
    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;

    // Ends the capture; what was written meanwhile.
    std::string Restore();

private:
    std::unique_lock<std::mutex> lock;
    int nSaved = -1;
    int nPipe[2] = {-1, -1};
    bool bActive = false;
};
