#pragma once

#include <sys/types.h>

#include <string>

#include <opencv2/core.hpp>

#include "TestSupport.h"

// Where a top-level window lies on the screen, as the X server reports it.
struct CWindowGeometry
{
    bool bFound;
    cv::Rect rect;
};

// An X server of the test's own: Xvfb on a free display number, 1024 x 768 at 24
// bits, without a window manager, so windows lie exactly where their program puts
// them, admitting the test's clients alone. The server ends with the object, and with
// the test process if that dies.
class CVirtualScreen
{
public:
    CVirtualScreen();
    ~CVirtualScreen();
    CVirtualScreen(const CVirtualScreen&) = delete;
    CVirtualScreen& operator=(const CVirtualScreen&) = delete;

    // False where no X server could be started (Xvfb missing or failing).
    bool IsRunning() const { return nPid > 0; }
    // The value of DISPLAY for programs shown on this screen, e.g. ":3".
    const std::string& Display() const { return strDisplay; }
    // The value of XAUTHORITY for them: the server admits only clients with its cookie.
    std::string Authority() const;
    // What the server wrote, which tells why it did not start.
    std::string ServerLog() const;

    // The whole screen in blue, green, red order; false when xwd fails.
    bool Capture(cv::Mat& matScreen) const;
    // The first window shown whose title is exactly strTitle.
    CWindowGeometry FindWindow(const std::string& strTitle) const;
    // Stops the server where it is (SIGSTOP): clients that connect wait for its answer.
    void Pause() const;
    void Resume() const;
    // Ends the server now, as a display that goes away.
    void Stop();
    // Gives the test's clients another cookie: the server refuses those that connect from now on.
    bool RefuseNewClients() const;
    // Gives the window of that title the keyboard focus and types the key, as a user would.
    bool PressKey(const std::string& strTitle, const std::string& strKey) const;

private:
    bool Start();
    std::string InDisplay(const std::string& strCommand) const;

    CScratchDirectory scratch;
    pid_t nPid;
    std::string strDisplay;
};
