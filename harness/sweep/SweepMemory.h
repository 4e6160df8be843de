#pragma once

#include <cstdint>

#include "SweepPictures.h"

// The memory one registration thread holds, per pixel of the largest picture: its
// scene, and the buffers of every method it has run, kept for the next scene. Measured
// as the peak resident size of one-thread and two-thread sweeps of every method on a
// 7.7-Mpx picture (126 bytes per pixel per thread), rounded up.
const double kSweepBytesPerPixel = 140;

// Half the machine's physical memory, in MB; 1024 when the system does not say.
int64_t DefaultMemoryLimitMb();

// The estimated peak of nThreads registrations at a time on these pictures, in MB.
double EstimatedPeakMb(const CSweepPictures& pictures, int nThreads);

// The most threads, at least 1 and at most nThreads, whose estimated peak stays
// within nLimitMb.
int ThreadsWithinMemory(const CSweepPictures& pictures, int nThreads, int64_t nLimitMb);
