#include "Windows.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <opencv2/highgui/highgui_c.h>

#include "HeldStandardError.h"

namespace
{
bool g_bEnabled = true;

// A display that does not answer within this time counts as unreachable.
const unsigned kProbeSeconds = 10;

std::string Variable(const char* szVariable)
{
    const char* szValue = std::getenv(szVariable);
    return szValue != NULL ? szValue : "";
}

// The first platform Qt is asked for, without its options.
std::string PlatformName(const std::string& strPlatforms)
{
    return strPlatforms.substr(0, strPlatforms.find_first_of(":;"));
}

// Qt aborts the process when it finds no display; its offscreen platform does not.
// Its warnings about windows nobody sees are silenced too, unless the user chose otherwise.
void UseOffscreenPlatform()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_LOGGING_RULES", "default.warning=false", 0);
}

// The platform Qt took when it started in this process, e.g. "xcb" or "offscreen".
std::string StartPlatform()
{
    cvInitSystem(0, NULL);
    return QGuiApplication::platformName().toStdString();
}

// Qt aborts the whole process when its platform cannot start: no server behind DISPLAY,
// WAYLAND_DISPLAY without the plugin, an unknown QT_QPA_PLATFORM. A child process starts
// it first, silenced, tells the name of the platform it got and ends at once; empty when
// it could not start.
std::string ProbePlatform()
{
    // Kept from programs the platform may start, which would hold the pipe open.
    int vecPipe[2];
    if (pipe2(vecPipe, O_CLOEXEC) != 0)
        return "";
    std::fflush(NULL);
    const pid_t nPid = fork();
    if (nPid == 0)
    {
        close(vecPipe[0]);
        const int nNull = open("/dev/null", O_WRONLY);
        dup2(nNull, STDOUT_FILENO);
        dup2(nNull, STDERR_FILENO);
        alarm(kProbeSeconds);
        const std::string strName = StartPlatform();
        _exit(write(vecPipe[1], strName.data(), strName.size()) == (ssize_t)strName.size() ? 0 : 1);
    }
    close(vecPipe[1]);
    std::string strName;
    char szBuffer[64];
    ssize_t nRead;
    while ((nRead = read(vecPipe[0], szBuffer, sizeof(szBuffer))) != 0)
    {
        if (nRead < 0 && errno != EINTR)
            break;
        if (nRead > 0)
            strName.append(szBuffer, (size_t)nRead);
    }
    close(vecPipe[0]);
    int nStatus = 0;
    while (nPid > 0 && waitpid(nPid, &nStatus, 0) < 0)
    {
        if (errno != EINTR)
            return "";
    }
    return nPid > 0 && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0 ? strName : "";
}

// The display can go between the probe and the program's own connection (a server
// ending, a lost ssh forwarding): Qt is asked for the platform the probe got and, where
// that fails, for offscreen windows instead of aborting. True when the platform started.
bool StartProbedPlatform(const std::string& strProbed, const std::string& strAsked)
{
    setenv("QT_QPA_PLATFORM", ((strAsked.empty() ? strProbed : strAsked) + ";offscreen").c_str(), 1);
    CHeldStandardError held;
    if (StartPlatform() != "offscreen")
        return true;
    // The libraries' complaints about the lost display, and the offscreen windows' warnings,
    // say less than the one line.
    held.Drop();
    QLoggingCategory::setFilterRules("default.warning=false");
    return false;
}

// "NAME=value" for each of the variables that is set, comma-separated.
std::string SetVariables(const char* const* pszNames, int nNames)
{
    std::string strList;
    for (int i = 0; i < nNames; i++)
    {
        if (Variable(pszNames[i]).empty())
            continue;
        strList += (strList.empty() ? "" : ", ") + std::string(pszNames[i]) + "=" + Variable(pszNames[i]);
    }
    return strList;
}

// Why the windows cannot be seen, for the one line that says so; empty when they can.
std::string WhyNoScreen()
{
    static const char* const kVariables[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    const std::string strPlatform = Variable("QT_QPA_PLATFORM");
    if (strPlatform.empty())
        unsetenv("QT_QPA_PLATFORM");  // Qt takes an empty name for a platform it lacks
    const std::string strName = PlatformName(strPlatform);
    if (strName == "offscreen" || strName == "minimal")
    {
        setenv("QT_LOGGING_RULES", "default.warning=false", 0);
        return "The window platform " + strName + " shows nothing (QT_QPA_PLATFORM=" + strPlatform + ")";
    }
    const std::string strSet = SetVariables(kVariables, 3);
    if (strSet.empty())
    {
        UseOffscreenPlatform();
        return "No display found (DISPLAY and WAYLAND_DISPLAY are unset)";
    }
    // A list of platforms (QT_QPA_PLATFORM=xcb;offscreen) can fall back to one that shows nothing.
    const std::string strProbed = ProbePlatform();
    const bool bProbeShows = !strProbed.empty() && strProbed != "offscreen" && strProbed != "minimal";
    if (bProbeShows && StartProbedPlatform(strProbed, strPlatform))
        return "";
    if (!bProbeShows)
        UseOffscreenPlatform();
    return "No display can be used (" + strSet + ")";
}

// Decided once, before the first window: Qt reads its platform when it starts.
bool HasScreen()
{
    static const bool bHasScreen = [] {
        const std::string strWhy = WhyNoScreen();
        if (!strWhy.empty())
            std::fprintf(stderr, "%s: windows are not shown.\n", strWhy.c_str());
        return strWhy.empty();
    }();
    return bHasScreen;
}
}

void WindowsCreate(const char* szName, int nX, int nY)
{
    if (!g_bEnabled)
        return;
    HasScreen();
    // Qt's default window adds a toolbar and a status bar that widen it far beyond its image
    // and overlap the neighbouring windows; the plain window is exactly its image's size.
    cvNamedWindow(szName, CV_WINDOW_AUTOSIZE | CV_GUI_NORMAL);
    cvMoveWindow(szName, nX, nY);
}

void WindowsShow(const char* szName, const CvArr* pImage)
{
    if (!g_bEnabled)
        return;
    cvShowImage(szName, pImage);
}

int WindowsWaitKey(int nDelayMs)
{
    if (!g_bEnabled)
        return -1;
    if (!HasScreen())
        return -1;
    return cvWaitKey(nDelayMs);
}

void WindowsDestroy(const char* szName)
{
    if (!g_bEnabled)
        return;
    cvDestroyWindow(szName);
}

void WindowsSetEnabled(bool bEnabled)
{
    g_bEnabled = bEnabled;
}
