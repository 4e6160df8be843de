/*
 * Measures how far a call raises the process's resident memory: it resets the kernel's high-water
 * mark, notes the resident size, runs the call and reads the mark.
 */
#include "PeakMemory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace
{
const double kBytesPerKilobyte = 1024.0;

// A "Vm..." line of /proc/self/status in kilobytes, -1 when missing.
long StatusKilobytes(const std::string& strKey)
{
    std::ifstream file("/proc/self/status");
    std::string strLine;
    while (std::getline(file, strLine))
    {
        // The colon test keeps a key from matching a longer name that merely begins with it.
        if (strLine.compare(0, strKey.size(), strKey) == 0 && strLine.size() > strKey.size() &&
            strLine[strKey.size()] == ':')
            return std::stol(strLine.substr(strKey.size() + 1));
    }
    return -1;
}

bool ResetPeak()
{
    std::ofstream file("/proc/self/clear_refs");
    file << "5";
    // Closing flushes the buffered write, so a refusal by the kernel shows in fail().
    file.close();
    return !file.fail();
}
}

double PeakBytesOf(const std::function<void()>& call)
{
    malloc_trim(0);
    if (!ResetPeak())
        return -1;
    const long nBefore = StatusKilobytes("VmRSS");
    call();
    const long nPeak = StatusKilobytes("VmHWM");
    if (nBefore < 0 || nPeak < 0)
        return -1;
    return (nPeak - nBefore) * kBytesPerKilobyte;
}
