// The built-in matrix models' packed passes (see MatrixModelPasses.h).
#include "MatrixModelPasses.h"

#include <cmath>
#include <typeinfo>

#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "MatrixMapKernel.h"
#include "MatrixPassesAvx512.h"
#include "regcore/PixelMappingModelAffine.h"
#include "regcore/PixelMappingModelHomography.h"
#include "regcore/PixelMappingModelSimilarity.h"
#include "regcore/PixelMappingModelTranslation.h"

namespace
{
// The rows of a model's Jacobian at one pixel, as its GetJacobian writes them.
struct CTranslationJacobian
{
    static const int N = CPixelMappingModelTranslation::kParamCount;
    void operator()(float, float, float afJ[2][N]) const
    {
        afJ[0][0] = 1, afJ[0][1] = 0;
        afJ[1][0] = 0, afJ[1][1] = 1;
    }
};

struct CSimilarityJacobian
{
    static const int N = CPixelMappingModelSimilarity::kParamCount;
    double dUnit;
    void operator()(float fPx, float fPy, float afJ[2][N]) const
    {
        const float fX = (float)(fPx / dUnit), fY = (float)(fPy / dUnit);
        afJ[0][0] = fX, afJ[0][1] = -fY, afJ[0][2] = 1, afJ[0][3] = 0;
        afJ[1][0] = fY, afJ[1][1] = fX, afJ[1][2] = 0, afJ[1][3] = 1;
    }
};

struct CAffineJacobian
{
    static const int N = CPixelMappingModelAffine::kParamCount;
    double dUnit;
    void operator()(float fPx, float fPy, float afJ[2][N]) const
    {
        const float fX = (float)(fPx / dUnit), fY = (float)(fPy / dUnit);
        afJ[0][0] = fX, afJ[0][1] = fY, afJ[0][2] = 1, afJ[0][3] = 0, afJ[0][4] = 0, afJ[0][5] = 0;
        afJ[1][0] = 0, afJ[1][1] = 0, afJ[1][2] = 0, afJ[1][3] = fX, afJ[1][4] = fY, afJ[1][5] = 1;
    }
};

struct CHomographyJacobian
{
    static const int N = CPixelMappingModelHomography::kParamCount;
    double dUnit;
    void operator()(float fPx, float fPy, float afJ[2][N]) const
    {
        const double dX = fPx / dUnit, dY = fPy / dUnit;
        const float fX = (float)dX, fY = (float)dY;
        const float fXX = (float)(-dX * dX), fXY = (float)(-dX * dY), fYY = (float)(-dY * dY);
        afJ[0][0] = fX, afJ[0][1] = fY, afJ[0][2] = 1, afJ[0][3] = 0;
        afJ[0][4] = 0, afJ[0][5] = 0, afJ[0][6] = fXX, afJ[0][7] = fXY;
        afJ[1][0] = 0, afJ[1][1] = 0, afJ[1][2] = 0, afJ[1][3] = fX;
        afJ[1][4] = fY, afJ[1][5] = 1, afJ[1][6] = fXY, afJ[1][7] = fYY;
    }
};

// The Jacobian's entries are written per pixel into a small array that the compiler
// keeps in registers; the products keep 0 * g, for its sign and for an infinite g.
template <class TJacobian>
void FillWith(const TJacobian& jacobian, int nFirst, CWeightedPixels& pixels)
{
    const int N = TJacobian::N;
    const int nCount = pixels.Count();
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const float* pGx = pixels.vecGx.data();
    const float* pGy = pixels.vecGy.data();
    float* pSD = pixels.vecSD.data();
    for (int k = nFirst; k < nCount; k++)
    {
        float afJ[2][N];
        jacobian(pX[k], pY[k], afJ);
        const double dGx = pGx[k], dGy = pGy[k];
        for (int i = 0; i < N; i++)
            pSD[(size_t)i * nCount + k] = (float)(afJ[0][i] * dGx + afJ[1][i] * dGy);
    }
}
}

const CMatrixWarpModel* AsBuiltInMatrixModel(const CPixelMappingModel* pModel)
{
    const std::type_info& type = typeid(*pModel);
    if (type != typeid(CPixelMappingModelTranslation) && type != typeid(CPixelMappingModelSimilarity) &&
        type != typeid(CPixelMappingModelAffine) && type != typeid(CPixelMappingModelHomography))
        return nullptr;
    return static_cast<const CMatrixWarpModel*>(pModel);
}

void MapMatrixPixels(const CMatrixWarpModel& model, int nCount, const float* pX, const float* pY, float* pMappedX,
                     float* pMappedY)
{
    double adW[9];
    model.GetWarpMatrix(adW);
    if (ActiveTier() >= CpuTier::Avx512)
        return MapMatrixPixelsAvx512(adW, nCount, pX, pY, pMappedX, pMappedY);
    MapMatrixBlock(adW, nCount, pX, pY, pMappedX, pMappedY);
}

void FillMatrixSteepestDescent(const CMatrixWarpModel& model, CWeightedPixels& pixels)
{
    const double dUnit = model.UnitLength();
    const MotionKind kind = model.Kind();
    // The avx512 tier does whole groups of eight pixels, the rest the loop of each kind.
    const int nFirst = ActiveTier() >= CpuTier::Avx512
                           ? FillMatrixSteepestDescentAvx512(kind, dUnit, pixels.vecX.data(), pixels.vecY.data(),
                                                             pixels.vecGx.data(), pixels.vecGy.data(),
                                                             pixels.Count(), pixels.vecSD.data())
                           : 0;
    switch (kind)
    {
    case MotionKind::Translation:
        return FillWith(CTranslationJacobian(), nFirst, pixels);
    case MotionKind::Similarity:
        return FillWith(CSimilarityJacobian{dUnit}, nFirst, pixels);
    case MotionKind::Affine:
        return FillWith(CAffineJacobian{dUnit}, nFirst, pixels);
    default:
        return FillWith(CHomographyJacobian{dUnit}, nFirst, pixels);
    }
}

void MatrixGridScales(const CMatrixWarpModel& model, std::vector<float>& vecScales)
{
    int nExponent = 0;
    const bool bPowerOfTwo = std::frexp(model.UnitLength(), &nExponent) == 0.5;
    const float fL = bPowerOfTwo ? (float)model.UnitLength() : 1.0f;
    switch (model.Kind())
    {
    case MotionKind::Translation:
        vecScales.assign({1, 1});
        return;
    case MotionKind::Similarity:
        vecScales.assign({fL, fL, 1, 1});
        return;
    case MotionKind::Affine:
        vecScales.assign({fL, fL, 1, fL, fL, 1});
        return;
    default:
        vecScales.assign({fL, fL, 1, fL, fL, 1, fL * fL, fL * fL});
    }
}
