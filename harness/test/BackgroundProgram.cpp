/*
 * Starts a program in a child process with a pipe as its input and files as its output, then
 * steers and watches it by signals and polling. The constructor does the whole launch; if the pipe
 * or the fork fails, nPid stays -1 and the other methods treat the program as not running. The end
 * is noticed only when IsRunning or Kill collects the child, and bExited then stops later signals
 * and waits. Both waiting methods therefore go through IsRunning.
 */
#include "BackgroundProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
const int kPollMs = 20;

bool IsDisplayVariable(const char* szEntry)
{
    // The compared lengths take in the equals sign, so a variable whose name merely starts with
    // DISPLAY is kept.
    return std::strncmp(szEntry, "DISPLAY=", 8) == 0 || std::strncmp(szEntry, "WAYLAND_DISPLAY=", 16) == 0 ||
           std::strncmp(szEntry, "XAUTHORITY=", 11) == 0;
}

// The test's environment with DISPLAY and XAUTHORITY as given, if at all, and no Wayland display.
std::vector<std::string> ProgramEnvironment(const std::string& strDisplay, const std::string& strAuthority)
{
    std::vector<std::string> vecEnvironment;
    for (char** ppEntry = environ; *ppEntry != NULL; ppEntry++)
    {
        if (!IsDisplayVariable(*ppEntry))
            vecEnvironment.push_back(*ppEntry);
    }
    if (!strDisplay.empty())
        vecEnvironment.push_back("DISPLAY=" + strDisplay);
    if (!strAuthority.empty())
        vecEnvironment.push_back("XAUTHORITY=" + strAuthority);
    return vecEnvironment;
}

// The result points into vecStrings, which must outlive it unchanged. The closing NULL is how
// execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& vecStrings)
{
    std::vector<char*> vecPointers;
    for (std::string& str : vecStrings)
        vecPointers.push_back(&str[0]);
    vecPointers.push_back(NULL);
    return vecPointers;
}
}

CBackgroundProgram::CBackgroundProgram(const std::string& strDirectory, const std::string& strDisplay,
                                       const std::vector<std::string>& vecArguments, const std::string& strAuthority)
    : io(false), nPid(-1), nInputFd(-1), bExited(false), nExitCode(-1)
{
    // A write to a program that has already ended must fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
    int vecPipe[2];
    if (pipe(vecPipe) != 0)
        return;
    // All strings and arrays are built before the fork, because allocating in the child could hang
    // on a lock that another thread held at that moment.
    std::vector<std::string> vecEnvironment = ProgramEnvironment(strDisplay, strAuthority);
    std::vector<char*> vecEnvironmentPointers = Pointers(vecEnvironment);
    std::vector<std::string> vecCommand{REGBENCH_EXECUTABLE};
    vecCommand.insert(vecCommand.end(), vecArguments.begin(), vecArguments.end());
    std::vector<char*> vecCommandPointers = Pointers(vecCommand);
    const std::string strStdout = io.File("stdout");
    const std::string strStderr = io.File("stderr");

    nPid = fork();
    if (nPid == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(vecPipe[0], STDIN_FILENO);
        close(vecPipe[0]);
        // If the child kept its copy of the write end, its input would never reach an end.
        close(vecPipe[1]);
        const int nOut = open(strStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nErr = open(strStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(nOut, STDOUT_FILENO);
        dup2(nErr, STDERR_FILENO);
        if (chdir(strDirectory.c_str()) == 0)
            execve(vecCommandPointers[0], vecCommandPointers.data(), vecEnvironmentPointers.data());
        // Skips the exit handlers and stdio buffers copied from the test. A failed chdir or execve
        // thus shows up as exit code 127.
        _exit(127);
    }
    close(vecPipe[0]);
    nInputFd = vecPipe[1];
}

CBackgroundProgram::~CBackgroundProgram()
{
    if (nInputFd >= 0)
        close(nInputFd);
    Kill();
}

void CBackgroundProgram::Kill()
{
    // Once the child is collected, its pid may belong to another process, so no signal may follow.
    if (nPid > 0 && !bExited)
    {
        kill(nPid, SIGKILL);
        waitpid(nPid, NULL, 0);
        bExited = true;
    }
}

void CBackgroundProgram::Pause()
{
    if (nPid > 0 && !bExited)
        kill(nPid, SIGSTOP);
}

void CBackgroundProgram::Resume()
{
    if (nPid > 0 && !bExited)
        kill(nPid, SIGCONT);
}

bool CBackgroundProgram::WriteInput(const std::string& strInput)
{
    return nInputFd >= 0 && write(nInputFd, strInput.data(), strInput.size()) == (ssize_t)strInput.size();
}

std::string CBackgroundProgram::Stdout() const
{
    return ReadFileText(io.File("stdout"));
}

std::string CBackgroundProgram::Stderr() const
{
    return ReadFileText(io.File("stderr"));
}

bool CBackgroundProgram::WaitForOutput(const std::string& strText, int nTimeoutMs)
{
    // Only the sleeps are counted: with nTimeoutMs at 50, output is checked at 0, 20, 40 and 60.
    for (int nWaited = 0;; nWaited += kPollMs)
    {
        // Checked before the output, so that text written just before the end still counts.
        const bool bRunning = IsRunning();
        if (Stdout().find(strText) != std::string::npos)
            return true;
        if (!bRunning || nWaited >= nTimeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

bool CBackgroundProgram::WaitForExit(int nTimeoutMs, int* pnExitCode)
{
    for (int nWaited = 0; IsRunning(); nWaited += kPollMs)
    {
        if (nWaited >= nTimeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    *pnExitCode = nExitCode;
    // False here means the program never started; *pnExitCode is then -1, whereas a timeout leaves
    // it untouched.
    return bExited;
}

bool CBackgroundProgram::IsRunning()
{
    if (nPid <= 0 || bExited)
        return false;
    int nStatus = 0;
    // With WNOHANG the call returns 0 while the child lives, paused or not. The status can be
    // collected once, so it is stored.
    if (waitpid(nPid, &nStatus, WNOHANG) != nPid)
        return true;
    bExited = true;
    nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return false;
}
