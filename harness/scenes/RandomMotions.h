#pragma once

#include <cstdint>

#include <opencv2/core/core_c.h>

// The random rigid motions of the performance test and the thresholds it registers
// them with, shared with the benchmark so that both register the same scenes alike.

// The seed the recorded reference results (harness/test/data) were drawn with.
const int64_t kReferenceSeed = 1700000000;
// The outer and the inner threshold of the performance test's registrations.
const float kPerformanceEps = 0.01f;

const int kMotionCount = 100;
// Standard deviations of the motions: degrees for the angle, pixels for the offsets.
const double kAngleSigma = 3;
const double kOffsetSigma = 5;

// nCount x 1 CV_32FC3: row j holds the angle in degrees and the two offsets in pixels
// of experiment j, normally distributed about 0 with the given standard deviations and
// drawn in one call from a generator seeded with nSeed: as it is from 2^30 on, the
// clock's seeds; a smaller one spread by splitmix64 first. The caller releases it with
// cvReleaseMat.
CvMat* CreateRandomMotions(int64_t nSeed, int nCount, double dSigmaAngle, double dSigmaShift);
// kMotionCount motions with the default deviations.
CvMat* CreateRandomMotions(int64_t nSeed);

struct CMotion
{
    float fRotAngle;
    float fOffsX;
    float fOffsY;
};

CMotion MotionAt(const CvMat* pMatMotions, int j);
