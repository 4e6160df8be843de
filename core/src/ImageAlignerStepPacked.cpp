// Register's pass of the Gauss-Newton step over the weighted pixels.
#include "ImageAlignerPacked.h"

namespace
{
// The rigid model's parameter count, which has a pass of its own.
const int kRigidParams = 3;

inline float Element(const CvMat* pMatVec, int i)
{
    return CV_MAT_ELEM(*pMatVec, float, i, 0);
}

bool IsZero(const CvMat* pMatVec)
{
    for (int i = 0; i < pMatVec->rows; i++)
    {
        if (Element(pMatVec, i) != 0)
            return false;
    }
    return true;
}

// e = s + D with s = sum_j SD_j * dp_prev_j, each update rounded to float. It depends on
// no other pixel, so this pass vectorizes.
template <int N>
void ComputeErrors(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP)
{
    const float* apSD[N];
    float afPrev[N];
    for (int j = 0; j < N; j++)
    {
        apSD[j] = pixels.vecSD[j].data();
        afPrev[j] = Element(pMatPrevDeltaP, j);
    }
    const int nCount = pixels.Count();
    const float* pD = pixels.vecD.data();
    float* pE = pixels.vecE.data();
    for (int k = 0; k < nCount; k++)
    {
        float fS = 0;
        for (int j = 0; j < N; j++)
            fS = (float)((double)apSD[j][k] * afPrev[j] + fS);
        pE[k] = (float)((double)fS + pD[k]);
    }
}

// F = sum w * e^2 and b = sum w * e * SD^T: chains of rounded sums in pixel order, the
// one part that cannot be reordered, kept in registers.
template <int N>
float SumErrors(const CWeightedPixels& pixels, const float* pE, CvMat* pMatB)
{
    const float* apSD[N];
    float afB[N];
    for (int j = 0; j < N; j++)
    {
        apSD[j] = pixels.vecSD[j].data();
        afB[j] = 0;
    }
    const int nCount = pixels.Count();
    const float* pW = pixels.vecW.data();
    float fError = 0;
    for (int k = 0; k < nCount; k++)
    {
        const float fE = pE[k];
        fError = (float)(((double)fE * pW[k]) * fE + fError);
        for (int j = 0; j < N; j++)
            afB[j] = (float)(((double)apSD[j][k] * fE) * pW[k] + afB[j]);
    }
    for (int j = 0; j < N; j++)
        CV_MAT_ELEM(*pMatB, float, j, 0) = afB[j];
    return fError;
}

// ComputeStep's sums for a parameter count N known at compile time.
template <int N>
float AccumulateFixed(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, CvMat* pMatB)
{
    // With dp_prev zero every product SD_j * dp_prev_j is a zero, s sums to +0 and
    // e = +0 + D is D exactly, provided no SD is infinite or NaN.
    if (pixels.bFiniteSD && IsZero(pMatPrevDeltaP))
        return SumErrors<N>(pixels, pixels.vecD.data(), pMatB);
    ComputeErrors<N>(pixels, pMatPrevDeltaP);
    return SumErrors<N>(pixels, pixels.vecE.data(), pMatB);
}

// The same sums for any other parameter count, as ComputeStep forms them, b kept in pMatB.
float AccumulateAny(const CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, CvMat* pMatB)
{
    cvSet(pMatB, cvScalarAll(0), NULL);
    float fError = 0;
    for (int k = 0; k < pixels.Count(); k++)
    {
        float fS = 0;
        for (int j = 0; j < pixels.nParams; j++)
            fS = (float)((double)pixels.vecSD[j][k] * Element(pMatPrevDeltaP, j) + fS);
        const float fE = (float)((double)fS + pixels.vecD[k]);
        fError = (float)(((double)fE * pixels.vecW[k]) * fE + fError);
        for (int j = 0; j < pixels.nParams; j++)
        {
            float& fB = CV_MAT_ELEM(*pMatB, float, j, 0);
            fB = (float)(((double)pixels.vecSD[j][k] * fE) * pixels.vecW[k] + fB);
        }
    }
    return fError;
}
}

float AccumulateWeightedStep(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, CvMat* pMatB)
{
    if (pixels.nParams == kRigidParams)
        return AccumulateFixed<kRigidParams>(pixels, pMatPrevDeltaP, pMatB);
    return AccumulateAny(pixels, pMatPrevDeltaP, pMatB);
}
