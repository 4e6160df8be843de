#include "Windows.h"

#include <cstdio>
#include <cstdlib>

#include <opencv2/highgui/highgui_c.h>

namespace
{
bool IsSet(const char* szVariable)
{
    const char* szValue = std::getenv(szVariable);
    return szValue != NULL && szValue[0] != '\0';
}

// Decided once, before the first window: Qt reads its platform when it starts.
bool HasScreen()
{
    static const bool bHasScreen = [] {
        if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
            return true;
        // Qt aborts the process when it finds no display; its offscreen platform does not.
        // Its warnings about windows nobody sees are silenced too, unless the user chose otherwise.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QT_LOGGING_RULES", "default.warning=false", 0);
        std::fprintf(stderr, "No display found (DISPLAY and WAYLAND_DISPLAY are unset): windows are not shown.\n");
        return false;
    }();
    return bHasScreen;
}
}

void WindowsCreate(const char* szName, int nX, int nY)
{
    HasScreen();
    // Qt's default window adds a toolbar and a status bar that widen it far beyond its image
    // and overlap the neighbouring windows; the plain window is exactly its image's size.
    cvNamedWindow(szName, CV_WINDOW_AUTOSIZE | CV_GUI_NORMAL);
    cvMoveWindow(szName, nX, nY);
}

void WindowsShow(const char* szName, const CvArr* pImage)
{
    cvShowImage(szName, pImage);
}

int WindowsWaitKey(int nDelayMs)
{
    if (!HasScreen())
        return -1;
    return cvWaitKey(nDelayMs);
}

void WindowsDestroy(const char* szName)
{
    cvDestroyWindow(szName);
}
