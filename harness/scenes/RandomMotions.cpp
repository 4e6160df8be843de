#include "RandomMotions.h"

namespace
{
// Seeds from here on, all the clock has given since January 2004, seed the generator as
// they are.
const int64_t kMixedSeedLimit = (int64_t)1 << 30;

// splitmix64's output for the state nValue: every input bit spread over the whole word.
uint64_t SplitMix64(uint64_t nValue)
{
    nValue += 0x9e3779b97f4a7c15ULL;
    nValue = (nValue ^ (nValue >> 30)) * 0xbf58476d1ce4e5b9ULL;
    nValue = (nValue ^ (nValue >> 27)) * 0x94d049bb133111ebULL;
    return nValue ^ (nValue >> 31);
}

// The generator's first normal draw is the low word of its state times a table value,
// and a seed is the state: a small seed made the first angle almost zero. A small seed
// gets a spread low word and itself + 1 as the high word (the generator's carry), which
// keeps such seeds apart from each other and from every state below 2^32.
uint64_t GeneratorState(int64_t nSeed)
{
    if (nSeed < 0 || nSeed >= kMixedSeedLimit)
        return (uint64_t)nSeed;
    return ((uint64_t)(nSeed + 1) << 32) | (uint32_t)SplitMix64((uint64_t)nSeed);
}
}

CvMat* CreateRandomMotions(int64_t nSeed, int nCount, double dSigmaAngle, double dSigmaShift)
{
    CvRNG rng = cvRNG((int64)GeneratorState(nSeed));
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
