#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>

// Registrations done of the total, elapsed and remaining time, on one line of a
// terminal that is rewritten in place. Silent when the stream is not a terminal.
// Advance may be called from any thread. szLabel heads the line.
class CSweepProgress
{
public:
    CSweepProgress(FILE* pOutput, size_t nRegistrations, const char* szLabel = "sweep");
    ~CSweepProgress();
    CSweepProgress(const CSweepProgress&) = delete;
    CSweepProgress& operator=(const CSweepProgress&) = delete;

    void Advance(size_t nDone);

private:
    void Print(double dElapsed);

    FILE* pStream;
    const char* szName;
    bool bEnabled;
    size_t nTotal;
    size_t nDone = 0;
    std::chrono::steady_clock::time_point timeStart;
    double dLastPrint = -1;
    std::mutex mutex;
};
