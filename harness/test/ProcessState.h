#pragma once

#include <sys/types.h>

// What Linux tells of a process in /proc, for tests that step a program through its
// stages by stopping it (SIGSTOP) at a known point instead of relying on timing.

// The first child process of nPid, or -1 while it has none.
pid_t FirstChildOf(pid_t nPid);
// True once nPid has ended and waits to be reaped, its wait status in *pnStatus.
bool HasEndedUnreaped(pid_t nPid, int* pnStatus);
