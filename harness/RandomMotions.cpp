#include "RandomMotions.h"

namespace
{
// Standard deviations of the motions: degrees for the angle, pixels for the offsets.
const double kAngleSigma = 3;
const double kOffsetSigma = 5;
}

CvMat* CreateRandomMotions(int64_t nSeed)
{
    CvRNG rng = cvRNG(nSeed);
    CvMat* pMatMotions = cvCreateMat(kMotionCount, 1, CV_32FC3);
    cvRandArr(&rng, pMatMotions, CV_RAND_NORMAL, cvScalar(0, 0, 0, 0),
              cvScalar(kAngleSigma, kOffsetSigma, kOffsetSigma, 0));
    return pMatMotions;
}

CMotion MotionAt(const CvMat* pMatMotions, int j)
{
    const float* pMotion = (const float*)CV_MAT_ELEM_PTR(*pMatMotions, j, 0);
    return {pMotion[0], pMotion[1], pMotion[2]};
}
