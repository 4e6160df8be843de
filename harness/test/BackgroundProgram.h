#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "TestSupport.h"

// The built program running alongside the test, on an X display or none: its standard input
// is a pipe the test writes to, its output goes to files the test reads while it
// runs. A program still running when the object goes is killed, and so it is when
// the test process dies.
class CBackgroundProgram
{
public:
    // vecArguments are the program's arguments; none start the menu. An empty
    // strDisplay runs the program without a display; strAuthority is its XAUTHORITY.
    CBackgroundProgram(const std::string& strDirectory, const std::string& strDisplay,
                       const std::vector<std::string>& vecArguments = {}, const std::string& strAuthority = "");
    ~CBackgroundProgram();
    CBackgroundProgram(const CBackgroundProgram&) = delete;
    CBackgroundProgram& operator=(const CBackgroundProgram&) = delete;

    bool IsStarted() const { return nPid > 0; }
    bool WriteInput(const std::string& strInput);
    std::string Stdout() const;
    std::string Stderr() const;

    // Polls stdout until it holds strText; false when the time is up first.
    bool WaitForOutput(const std::string& strText, int nTimeoutMs);
    // True once the program has ended, its exit code (or -1 for a signal) in *pnExitCode.
    bool WaitForExit(int nTimeoutMs, int* pnExitCode);
    bool IsRunning();
    // Ends the program at once, as a power cut or `kill -9` would.
    void Kill();
    // Stops the program where it is (SIGSTOP) and lets it go on (SIGCONT).
    void Pause();
    void Resume();
    pid_t Pid() const { return nPid; }

private:
    CScratchDirectory io;
    pid_t nPid;
    int nInputFd;
    bool bExited;
    int nExitCode;
};
