// The built-in matrix models' packed passes (see MatrixModelPasses.h).
#include "MatrixModelPasses.h"

#include <cmath>
#include <typeinfo>

#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "MatrixJacobians.h"
#include "MatrixMapKernel.h"
#include "MatrixPassesAvx512.h"
#include "PixelBlocks.h"
#include "PixelExpressions.h"
#include "regcore/PixelMappingModelAffine.h"
#include "regcore/PixelMappingModelHomography.h"
#include "regcore/PixelMappingModelSimilarity.h"
#include "regcore/PixelMappingModelTranslation.h"

namespace
{
// The Jacobian's entries are written per pixel into a small array that the compiler
// keeps in registers; pixels [nFirst, nEnd), each SD_i in its plane of the packed count.
template <class TJacobian>
void FillWith(const TJacobian& jacobian, int nFirst, int nEnd, CWeightedPixels& pixels)
{
    const int N = TJacobian::N;
    // The full packed count is the distance between planes, whatever range is asked for: with 100
    // pixels, SD_2 of pixel 5 lies at 2 * 100 + 5 = 205. Ranges that share no pixel therefore
    // write no common element.
    const int nCount = pixels.Count();
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const float* pGx = pixels.vecGx.data();
    const float* pGy = pixels.vecGy.data();
    float* pSD = pixels.vecSD.data();
    for (int k = nFirst; k < nEnd; k++)
    {
        float afJ[2][N];
        jacobian(pX[k], pY[k], afJ);
        const double dGx = pGx[k], dGy = pGy[k];
        for (int i = 0; i < N; i++)
            pSD[(size_t)i * nCount + k] = SteepestDescentValue(afJ[0][i], afJ[1][i], dGx, dGy);
    }
}

// The values of the pixels [nBegin, nBegin + nLength): the avx512 tier does whole groups
// of eight, the rest the loop of each kind.
void FillMatrixRange(MotionKind kind, double dUnit, int nBegin, int nLength, CWeightedPixels& pixels)
{
    // The pointers move on by nBegin but the stride stays the full count, so each plane is entered
    // at the same pixel. For a range of 20 pixels from 0 the vector pass returns 16 and the loop
    // below does 16 to 19; on a lower tier it starts at nBegin and does them all.
    const int nFirst =
        nBegin + (ActiveTier() >= CpuTier::Avx512
                      ? FillMatrixSteepestDescentAvx512(kind, dUnit, pixels.vecX.data() + nBegin,
                                                        pixels.vecY.data() + nBegin, pixels.vecGx.data() + nBegin,
                                                        pixels.vecGy.data() + nBegin, nLength, pixels.Count(),
                                                        pixels.vecSD.data() + nBegin)
                      : 0);
    const int nEnd = nBegin + nLength;
    switch (kind)
    {
    case MotionKind::Translation:
        return FillWith(CTranslationJacobian(), nFirst, nEnd, pixels);
    case MotionKind::Similarity:
        return FillWith(CSimilarityJacobian{dUnit}, nFirst, nEnd, pixels);
    case MotionKind::Affine:
        return FillWith(CAffineJacobian{dUnit}, nFirst, nEnd, pixels);
    default:
        return FillWith(CHomographyJacobian{dUnit}, nFirst, nEnd, pixels);
    }
}
}

const CMatrixWarpModel* AsBuiltInMatrixModel(const CPixelMappingModel* pModel)
{
    // typeid of the dereferenced pointer gives the dynamic type, so a class derived from one of
    // the four compares unequal, where a dynamic_cast would accept it. A null pointer makes typeid
    // throw std::bad_typeid instead of giving null.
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
    const int nCount = pixels.Count();
    // Without blocks the whole image is one range, filled on the calling thread.
    if (!pixels.bBlocked)
        return FillMatrixRange(kind, dUnit, 0, nCount, pixels);
    // The values are per pixel: the face's blocks fill their own ranges on its threads.
    RunPixelBlocks(PixelBlockCount(nCount), pixels.nThreads, [&](int b) {
        // Blocks need no lock: the inputs are only read, and each block writes its own pixels'
        // elements in every plane.
        FillMatrixRange(kind, dUnit, PixelBlockBegin(b), PixelBlockLength(b, nCount), pixels);
    });
}

void MatrixGridScales(const CMatrixWarpModel& model, std::vector<float>& vecScales)
{
    int nExponent = 0;
    // frexp gives a mantissa in [0.5, 1) for a positive length, and exactly 0.5 only for a power
    // of two: 8 is 0.5 * 2^4, but 6 is 0.75 * 2^3. Only the mantissa matters here.
    const bool bPowerOfTwo = std::frexp(model.UnitLength(), &nExponent) == 0.5;
    const float fL = bPowerOfTwo ? (float)model.UnitLength() : 1.0f;
    switch (model.Kind())
    {
    case MotionKind::Translation:
        vecScales.assign({1, 1});
        return;
    case MotionKind::Similarity:
        // The order is that of the SD planes: the two entries that hold positions come first, then
        // the two constant ones.
        vecScales.assign({fL, fL, 1, 1});
        return;
    case MotionKind::Affine:
        vecScales.assign({fL, fL, 1, fL, fL, 1});
        return;
    default:
        // With L = 8 this gives 8, 8, 1, 8, 8, 1, 64, 64: the last two parameters' entries are
        // products of two positions, each divided by L.
        vecScales.assign({fL, fL, 1, fL, fL, 1, fL * fL, fL * fL});
    }
}
