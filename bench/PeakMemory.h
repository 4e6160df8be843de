#pragma once

#include <functional>

// The peak of the resident memory that a call adds, in bytes: freed heap memory is
// returned first and the kernel's high-water mark reset to the current resident size
// (Linux's /proc/self/clear_refs), so the peak is the call's own. -1 when the kernel
// does not offer the reset.
double PeakBytesOf(const std::function<void()>& call);
