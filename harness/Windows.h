#pragma once

#include <opencv2/core/core_c.h>

// The display windows. Where no screen can be used (neither DISPLAY nor WAYLAND_DISPLAY
// set, a display that cannot be reached, a window platform that cannot start) the
// windows are made offscreen; there and on a platform that shows nothing (offscreen,
// minimal) one line on stderr says so, and key waits return at once instead of blocking.

// A plain window at (nX, nY), without toolbar or status bar, exactly the size of the image shown in it.
void WindowsCreate(const char* szName, int nX, int nY);
void WindowsShow(const char* szName, const CvArr* pImage);
// Waits up to nDelayMs for a key (0: until a key is pressed); returns the key or -1.
int WindowsWaitKey(int nDelayMs);
void WindowsDestroy(const char* szName);

// With windows disabled (a run asked for none) no window is made, nothing is shown
// and key waits return -1 at once.
void WindowsSetEnabled(bool bEnabled);
