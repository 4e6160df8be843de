#include "RandomMotions.h"

CvMat* CreateRandomMotions(int64_t nSeed, int nCount, double dSigmaAngle, double dSigmaShift)
{
    CvRNG rng = cvRNG(nSeed);
    CvMat* pMatMotions = cvCreateMat(nCount, 1, CV_32FC3);
    cvRandArr(&rng, pMatMotions, CV_RAND_NORMAL, cvScalar(0, 0, 0, 0),
              cvScalar(dSigmaAngle, dSigmaShift, dSigmaShift, 0));
    return pMatMotions;
}

CvMat* CreateRandomMotions(int64_t nSeed)
{
    return CreateRandomMotions(nSeed, kMotionCount, kAngleSigma, kOffsetSigma);
}

CMotion MotionAt(const CvMat* pMatMotions, int j)
{
    const float* pMotion = (const float*)CV_MAT_ELEM_PTR(*pMatMotions, j, 0);
    return {pMotion[0], pMotion[1], pMotion[2]};
}
