#include "VirtualScreen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "XwdImage.h"

namespace
{
const int kStartTimeoutMs = 10000;
const int kStopTimeoutMs = 2000;
const int kCaptureAttempts = 3;
// The child's descriptor on which Xvfb writes its display number once it accepts clients.
const int kDisplayFd = 3;
// Bounds every X client the tests start, so that a wedged server cannot hang a test.
const char* const kClientTimeout = "timeout -k 2 10 ";

std::string ReadLineWithin(int nFd, int nTimeoutMs)
{
    std::string strLine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        pollfd fd = {nFd, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, (int)left.count()) <= 0)
            return std::string();
        char ch;
        if (read(nFd, &ch, 1) != 1)
            return std::string();
        if (ch == '\n')
            return strLine;
        strLine += ch;
    }
}

bool HasExited(pid_t nPid, int nTimeoutMs)
{
    for (int nWaited = 0; nWaited < nTimeoutMs; nWaited += 10)
    {
        if (waitpid(nPid, NULL, WNOHANG) == nPid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void StopProcess(pid_t nPid)
{
    kill(nPid, SIGTERM);
    if (HasExited(nPid, kStopTimeoutMs))
        return;
    kill(nPid, SIGKILL);
    waitpid(nPid, NULL, 0);
}

bool RunCommand(const std::string& strCommand, std::string* pstrOutput)
{
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == NULL)
        return false;
    char szBuffer[4096];
    size_t nRead;
    while ((nRead = std::fread(szBuffer, 1, sizeof(szBuffer), pPipe)) > 0)
    {
        if (pstrOutput != NULL)
            pstrOutput->append(szBuffer, nRead);
    }
    const int nStatus = pclose(pPipe);
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// A cookie no other server has.
std::string NewCookie()
{
    std::random_device random;
    std::string strCookie;
    for (int i = 0; i < 16; i++)
        strCookie += (char)(random() & 0xff);
    return strCookie;
}

// An authority file whose one cookie admits clients to any display: the server takes it
// with -auth, the test's clients with XAUTHORITY. A display number that another test's
// server takes once this one has ended then refuses this test's clients.
bool WriteAuthority(const std::string& strPath, const std::string& strCookie)
{
    static const char kName[] = "MIT-MAGIC-COOKIE-1";
    // Family "wild", no address, no display number: big-endian lengths before each field.
    std::string strEntry = std::string("\xff\xff", 2) + std::string(4, '\0');
    strEntry += std::string(1, '\0') + (char)(sizeof(kName) - 1) + kName;
    strEntry += std::string(1, '\0') + (char)strCookie.size() + strCookie;
    std::ofstream file(strPath, std::ios::binary);
    file << strEntry;
    return (bool)file.flush();
}

int ShellValue(const std::string& strShell, const std::string& strName)
{
    std::istringstream lines(strShell);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        if (strLine.compare(0, strName.size() + 1, strName + "=") == 0)
            return std::atoi(strLine.c_str() + strName.size() + 1);
    }
    return -1;
}
}

CVirtualScreen::CVirtualScreen() : scratch(false), nPid(-1)
{
    if (Start())
        return;
    if (nPid > 0)
        StopProcess(nPid);
    nPid = -1;
}

CVirtualScreen::~CVirtualScreen()
{
    if (nPid > 0)
        StopProcess(nPid);
}

bool CVirtualScreen::Start()
{
    int vecPipe[2];
    if (pipe(vecPipe) != 0)
        return false;
    const std::string strLog = scratch.File("xvfb.log");
    // The clients' file apart from the server's, which the server reads again once it changes.
    const std::string strCookie = NewCookie();
    const std::string strServerAuthority = scratch.File("xauthority-server");
    if (!WriteAuthority(strServerAuthority, strCookie) || !WriteAuthority(Authority(), strCookie))
        return false;
    const std::string strDisplayFd = std::to_string(kDisplayFd);
    nPid = fork();
    if (nPid == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(vecPipe[0]);
        if (vecPipe[1] != kDisplayFd)
        {
            dup2(vecPipe[1], kDisplayFd);
            close(vecPipe[1]);
        }
        const int nLog = open(strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(nLog, STDOUT_FILENO);
        dup2(nLog, STDERR_FILENO);
        // Without -noreset the server resets whenever its last client leaves, and drops the clients
        // that connect meanwhile: the program's own connection right after its display probe, or
        // the probe itself while a screen shot's xwd leaves.
        execlp("Xvfb", "Xvfb", "-displayfd", strDisplayFd.c_str(), "-noreset", "-auth", strServerAuthority.c_str(),
               "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char*)NULL);
        _exit(127);
    }
    close(vecPipe[1]);
    const std::string strNumber = nPid > 0 ? ReadLineWithin(vecPipe[0], kStartTimeoutMs) : std::string();
    close(vecPipe[0]);
    if (strNumber.empty())
        return false;
    strDisplay = ":" + strNumber;
    return true;
}

void CVirtualScreen::Pause() const
{
    if (nPid > 0)
        kill(nPid, SIGSTOP);
}

void CVirtualScreen::Resume() const
{
    if (nPid > 0)
        kill(nPid, SIGCONT);
}

void CVirtualScreen::Stop()
{
    if (nPid <= 0)
        return;
    kill(nPid, SIGCONT);
    StopProcess(nPid);
    nPid = -1;
}

bool CVirtualScreen::RefuseNewClients() const
{
    return WriteAuthority(Authority(), NewCookie());
}

std::string CVirtualScreen::Authority() const
{
    return scratch.File("xauthority-clients");
}

std::string CVirtualScreen::ServerLog() const
{
    return ReadFileText(scratch.File("xvfb.log"));
}

std::string CVirtualScreen::InDisplay(const std::string& strCommand) const
{
    return "DISPLAY=" + strDisplay + " XAUTHORITY='" + Authority() + "' " + kClientTimeout + strCommand;
}

bool CVirtualScreen::Capture(cv::Mat& matScreen) const
{
    const std::string strDump = scratch.File("screen.xwd");
    // xwd visits every window on the screen and fails when one of them vanishes meanwhile.
    for (int nAttempt = 0; nAttempt < kCaptureAttempts; nAttempt++)
    {
        if (RunCommand(InDisplay("xwd -root -silent -out '" + strDump + "' 2>/dev/null"), NULL))
            return ReadXwdImage(strDump, matScreen);
    }
    return false;
}

CWindowGeometry CVirtualScreen::FindWindow(const std::string& strTitle) const
{
    std::string strShell;
    CWindowGeometry geometry = {false, cv::Rect()};
    if (!RunCommand(InDisplay("xdotool search --onlyvisible --name '^" + strTitle +
                              "$' getwindowgeometry --shell 2>/dev/null"),
                    &strShell))
        return geometry;
    geometry.bFound = ShellValue(strShell, "WINDOW") > 0;
    geometry.rect = cv::Rect(ShellValue(strShell, "X"), ShellValue(strShell, "Y"), ShellValue(strShell, "WIDTH"),
                             ShellValue(strShell, "HEIGHT"));
    return geometry;
}

bool CVirtualScreen::PressKey(const std::string& strTitle, const std::string& strKey) const
{
    // Typed apart from the search: xdotool would send a key to the window it found as a
    // synthetic event, not through the keyboard the way a user's key arrives.
    return RunCommand(InDisplay("xdotool search --onlyvisible --name '^" + strTitle + "$' windowfocus --sync"), NULL) &&
           RunCommand(InDisplay("xdotool key " + strKey), NULL);
}
