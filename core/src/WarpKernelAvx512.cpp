// The warp's AVX-512 kernel (see WarpKernelAvx512.h): 16 pixels at a time, each step in
// registers with the arithmetic of the portable pass it replaces. The double arithmetic
// runs on two halves of 8 lanes, each operation the IEEE one of the scalar expression,
// in the same order; contraction stays off for the intrinsics as for the rest of the
// core. The one other arithmetic is the interpolation's float estimate, whose fused
// multiply-adds are written out and covered by its error bound (InterpolatedValues).
#include "WarpKernelAvx512.h"
#include "WarpEstimateBounds.h"

#include <cstddef>

#include <immintrin.h>

// GCC 12 takes the self-initialised _mm512_undefined_* values inside its own intrinsics,
// once inlined here, for uninitialised variables.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace
{
const int kLanes = 16;
// The bytes of one load of a column of the padded I2, from which the byte permutes pick.
const int kWindow = 64;

struct CSource
{
    explicit CSource(const CPaddedSource& img)
        : pData(img.pData), nStride(img.nStride), fWidth(_mm512_set1_ps((float)img.nWidth)),
          fHeight(_mm512_set1_ps((float)img.nHeight)), fRight(_mm512_set1_ps((float)(img.nWidth - 1))),
          fBottom(_mm512_set1_ps((float)(img.nHeight - 1))),
          fEndLimits(_mm_setr_ps((float)img.nWidth, (float)img.nWidth, (float)img.nHeight, (float)img.nHeight)),
          bWindows(img.nWidth < 0x10000 && img.nHeight < 0x10000)
    {
    }

    const unsigned char* pData;
    int nStride;
    __m512 fWidth;
    __m512 fHeight;
    // The last column and row: a position below them has all four neighbours in I2.
    __m512 fRight;
    __m512 fBottom;
    // The limits of x, x, y, y.
    __m128 fEndLimits;
    // Every column and row fits 16 bits, as the test for the windows packs them.
    bool bWindows;
};

// The four neighbours of each lane's position, one byte in the low end of each lane.
struct CNeighbours
{
    __m512i nTopLeft;
    __m512i nTopRight;
    __m512i nBottomLeft;
    __m512i nBottomRight;
};

__mmask16 LaneMask(int nLeft)
{
    return nLeft >= kLanes ? (__mmask16)0xFFFF : (__mmask16)((1u << nLeft) - 1);
}

// The lanes 0-7 or 8-15 widened to double, exactly.
__m512d LowHalf(__m512 f)
{
    return _mm512_cvtps_pd(_mm512_castps512_ps256(f));
}
__m512d HighHalf(__m512 f)
{
    return _mm512_cvtps_pd(_mm512_extractf32x8_ps(f, 1));
}
__m512d LowHalf(__m512i n)
{
    return _mm512_cvtepi32_pd(_mm512_castsi512_si256(n));
}
__m512d HighHalf(__m512i n)
{
    return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(n, 1));
}

__m512 Join(__m256 fLow, __m256 fHigh)
{
    return _mm512_insertf32x8(_mm512_castps256_ps512(fLow), fHigh, 1);
}

// MapRigidCoordinate (PixelExpressions.h) in lanes: (W1 * y + x * W0) + W2 in double,
// rounded once.
__m256 MapCoordinate(__m512d dW0, __m512d dW1, __m512d dW2, __m512d dX, __m512d dY)
{
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dW1, dY), _mm512_mul_pd(dX, dW0)), dW2));
}

// MapCoordinate for 8 consecutive rows of one column: the products of the rows from the
// table, the column's product, in the same order.
__m256 MapRunHalf(const double* pRowProducts, __m512d dColumnProduct, __m512d dW2)
{
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_add_pd(_mm512_loadu_pd(pRowProducts), dColumnProduct), dW2));
}

// The lowest (TMin) or highest 16-bit half of all lanes, the low and high halves apart.
template <bool TMin>
unsigned ReduceHalves(__m512i n)
{
    auto Pick = [](__m512i nA, __m512i nB) { return TMin ? _mm512_min_epu16(nA, nB) : _mm512_max_epu16(nA, nB); };
    n = Pick(n, _mm512_shuffle_i32x4(n, n, _MM_SHUFFLE(1, 0, 3, 2)));
    n = Pick(n, _mm512_shuffle_i32x4(n, n, _MM_SHUFFLE(2, 3, 0, 1)));
    n = Pick(n, _mm512_shuffle_epi32(n, (_MM_PERM_ENUM)_MM_SHUFFLE(1, 0, 3, 2)));
    n = Pick(n, _mm512_shuffle_epi32(n, (_MM_PERM_ENUM)_MM_SHUFFLE(2, 3, 0, 1)));
    return (unsigned)_mm_cvtsi128_si32(_mm512_castsi512_si128(n));
}

// The lowest column and row of the lanes inside (lanes 0 and 2 of nLow), and how far the
// others reach beyond them (lanes 0 and 2 of nSpan); kept in vectors, so that the index
// into the windows needs no trip through scalar registers.
struct CExtremes
{
    __m128i nLow;
    __m128i nSpan;
};

// The extremes of the columns (high halves of nKey) and rows (low halves) of the lanes
// inside.
CExtremes FindExtremes(__mmask16 mInside, __m512i nKey)
{
    const unsigned nLow = ReduceHalves<true>(_mm512_mask_mov_epi32(_mm512_set1_epi32(-1), mInside, nKey));
    const unsigned nHigh = ReduceHalves<false>(_mm512_maskz_mov_epi32(mInside, nKey));
    const int nColumn = (int)(nLow >> 16), nRow = (int)(nLow & 0xFFFF);
    const int nColumnSpan = (int)(nHigh >> 16) - nColumn, nRowSpan = (int)(nHigh & 0xFFFF) - nRow;
    return {_mm_setr_epi32(nColumn, nColumn, nRow, nRow), _mm_setr_epi32(nColumnSpan, nColumnSpan, nRowSpan, nRowSpan)};
}

// InterpolateBilinear (PixelExpressions.h) for 8 lanes: the weights and terms in double,
// the sum in this order, rounded to float.
__m256 InterpolateInDouble(__m512d dDx, __m512d dDy, __m512d dTopLeft, __m512d dTopRight, __m512d dBottomLeft,
                           __m512d dBottomRight)
{
    const __m512d dOne = _mm512_set1_pd(1.0);
    const __m512d dRestX = _mm512_sub_pd(dOne, dDx);
    const __m512d dRestY = _mm512_sub_pd(dOne, dDy);
    const __m512d dTermTopLeft = _mm512_mul_pd(_mm512_mul_pd(dRestX, dRestY), dTopLeft);
    const __m512d dTermTopRight = _mm512_mul_pd(_mm512_mul_pd(dRestY, dDx), dTopRight);
    const __m512d dTermBottomLeft = _mm512_mul_pd(_mm512_mul_pd(dRestX, dDy), dBottomLeft);
    const __m512d dTermBottomRight = _mm512_mul_pd(_mm512_mul_pd(dDy, dDx), dBottomRight);
    return _mm512_cvtpd_ps(
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(dTermTopLeft, dTermTopRight), dTermBottomLeft), dTermBottomRight));
}

// The warped values of 16 lanes exactly as Interpolate truncates them.
__m512i InterpolateExactly(__m512 fDx, __m512 fDy, const CNeighbours& n)
{
    const __m256 fLow = InterpolateInDouble(LowHalf(fDx), LowHalf(fDy), LowHalf(n.nTopLeft), LowHalf(n.nTopRight),
                                            LowHalf(n.nBottomLeft), LowHalf(n.nBottomRight));
    const __m256 fHigh = InterpolateInDouble(HighHalf(fDx), HighHalf(fDy), HighHalf(n.nTopLeft),
                                             HighHalf(n.nTopRight), HighHalf(n.nBottomLeft), HighHalf(n.nBottomRight));
    return _mm512_cvttps_epi32(Join(fLow, fHigh));
}

// An estimate of the interpolated value in float, regrouped as
// (1 - dy) * ((1 - dx) * a + dx * b) + dy * ((1 - dx) * c + dx * d) with fused
// multiply-adds: six roundings at most on the way of any term, all of them on sums of
// non-negative terms.
__m512 EstimateInFloat(__m512 fDx, __m512 fDy, const CNeighbours& n)
{
    const __m512 fOne = _mm512_set1_ps(1.0f);
    const __m512 fRestX = _mm512_sub_ps(fOne, fDx);
    const __m512 fRestY = _mm512_sub_ps(fOne, fDy);
    const __m512 fTop = _mm512_fmadd_ps(fDx, _mm512_cvtepi32_ps(n.nTopRight),
                                        _mm512_mul_ps(fRestX, _mm512_cvtepi32_ps(n.nTopLeft)));
    const __m512 fBottom = _mm512_fmadd_ps(fDx, _mm512_cvtepi32_ps(n.nBottomRight),
                                           _mm512_mul_ps(fRestX, _mm512_cvtepi32_ps(n.nBottomLeft)));
    return _mm512_fmadd_ps(fDy, fBottom, _mm512_mul_ps(fRestY, fTop));
}

// Interpolate's truncated values of the lanes of mLanes. Only the truncation is kept, so
// an estimate F in float decides it wherever F lies clear of an integer: the exact
// value V lies in [0, 255], the double sum S within kDoubleSumError of it, and F within
// kEstimateError (below the normal range the errors are absolute and far smaller). With
// m = floor(F) and m + kClearMargin <= F <= m + 1 - kClearMargin - kTopMargin, S lies in
// (m, m + 1 - kTopMargin]: rounded to float it stays below m + 1, and its truncation is
// m. Two kinds of lane are decided outright: four equal neighbours a (V = a, and S rounds
// to the float a) and a whole position (S = a exactly). A group with any other lane is
// done with Interpolate's expressions in double.
__m512i InterpolatedValues(__mmask16 mLanes, __m512 fDx, __m512 fDy, const CNeighbours& n)
{
    const __m512 fEstimate = EstimateInFloat(fDx, fDy, n);
    // F - floor(F), exact: the fraction of a float is a float.
    const __m512 fFraction = _mm512_reduce_ps(fEstimate, _MM_FROUND_TO_NEG_INF);
    const __mmask16 mClear =
        _mm512_cmp_ps_mask(fFraction, _mm512_set1_ps(kClearMargin), _CMP_GE_OQ) &
        _mm512_cmp_ps_mask(fFraction, _mm512_set1_ps(1.0f - kClearMargin - kTopMargin), _CMP_LE_OQ);
    // F >= 0: the truncation is the floor.
    const __m512i nFloor = _mm512_cvttps_epi32(fEstimate);
    if ((mClear & mLanes) == mLanes)
        return nFloor;
    const __m512 fZero = _mm512_setzero_ps();
    const __mmask16 mOutright =
        (_mm512_cmpeq_epi32_mask(n.nTopLeft, n.nTopRight) & _mm512_cmpeq_epi32_mask(n.nTopLeft, n.nBottomLeft) &
         _mm512_cmpeq_epi32_mask(n.nTopLeft, n.nBottomRight)) |
        (_mm512_cmp_ps_mask(fDx, fZero, _CMP_EQ_OQ) & _mm512_cmp_ps_mask(fDy, fZero, _CMP_EQ_OQ));
    if (((mClear | mOutright) & mLanes) == mLanes)
        return _mm512_mask_mov_epi32(nFloor, mOutright, n.nTopLeft);
    return InterpolateExactly(fDx, fDy, n);
}

// A group of 16 lanes between the kernel's two passes: the first maps, accepts, locates
// and chooses how to read, the second reads and interpolates. Split so, the reads'
// addresses are known well before the second pass needs them, and several groups' loads
// are under way at a time.
struct CPlannedGroup
{
    __m512 fDx;
    __m512 fDy;
    // Into the windows, the byte of the top-left neighbour; else its offset in the copy.
    __m512i nIndex;
    // The first of the windows; null where the group is gathered.
    const unsigned char* pWindow;
    __mmask16 mInside;
};

// The pixels are planned a block of groups at a time, so that the plans stay in L1.
const int kGroupsPerBlock = 16;

// LocateNeighbours for the lanes of mInside, whose positions lie in I2 (the others at
// (0, 0)), and the choice of the reads: the windows where the lanes inside fit them (a
// column of I1 maps to nearly a column of I2), else the gathers. pKnown, if not null,
// holds the lanes' extremes.
CPlannedGroup Locate(const CSource& src, __mmask16 mInside, __m512 fX, __m512 fY, const CExtremes* pKnown)
{
    // Non-negative positions: the floor is the truncation; x - floor(x) is exact, the
    // value of LocateNeighbours' subtraction.
    const __m512i nX = _mm512_cvttps_epi32(fX);
    const __m512i nY = _mm512_cvttps_epi32(fY);
    CPlannedGroup plan;
    plan.fDx = _mm512_reduce_ps(fX, _MM_FROUND_TO_NEG_INF);
    plan.fDy = _mm512_reduce_ps(fY, _MM_FROUND_TO_NEG_INF);
    plan.mInside = mInside;
    plan.pWindow = NULL;
    if (mInside != 0 && src.bWindows)
    {
        const CExtremes extremes =
            pKnown != NULL ? *pKnown : FindExtremes(mInside, _mm512_or_si512(_mm512_slli_epi32(nX, 16), nY));
        // Columns spanning up to 2, rows up to 62.
        if (_mm_mask_cmple_epi32_mask(0x5, extremes.nSpan, _mm_setr_epi32(2, 0, kWindow - 2, 0)) == 0x5)
        {
            // The index into the windows side by side: the row within them, 64 more for
            // each column.
            const __m128i nBase = _mm_add_epi32(_mm_shuffle_epi32(extremes.nLow, _MM_SHUFFLE(2, 2, 2, 2)),
                                                _mm_slli_epi32(extremes.nLow, 6));
            plan.nIndex =
                _mm512_sub_epi32(_mm512_add_epi32(nY, _mm512_slli_epi32(nX, 6)), _mm512_broadcastd_epi32(nBase));
            plan.pWindow = src.pData + (std::ptrdiff_t)_mm_cvtsi128_si32(extremes.nLow) * src.nStride +
                           _mm_extract_epi32(extremes.nLow, 2);
            return plan;
        }
    }
    plan.nIndex = _mm512_add_epi32(_mm512_mullo_epi32(nX, _mm512_set1_epi32(src.nStride)), nY);
    return plan;
}

// MoveRejected's acceptance test for the lanes of mValid, then Locate.
CPlannedGroup Plan(const CSource& src, __mmask16 mValid, __m512 fX, __m512 fY)
{
    // Ordered comparisons, false for NaN. A rejected lane goes on at (0, 0), in the
    // image, and its warped value is set to 0 at the end, what WarpImageI2 leaves there.
    const __m512 fZero = _mm512_setzero_ps();
    const __mmask16 mInside = _mm512_mask_cmp_ps_mask(mValid, fX, fZero, _CMP_GE_OQ) &
                              _mm512_cmp_ps_mask(fX, src.fWidth, _CMP_LT_OQ) &
                              _mm512_cmp_ps_mask(fY, fZero, _CMP_GE_OQ) &
                              _mm512_cmp_ps_mask(fY, src.fHeight, _CMP_LT_OQ);
    return Locate(src, mInside, _mm512_maskz_mov_ps(mInside, fX), _mm512_maskz_mov_ps(mInside, fY), NULL);
}

// Plan for 16 lanes whose positions are monotone in the lane order: when the first and
// the last lie in I2, all of them do, and those two hold the extremes.
CPlannedGroup PlanMonotone(const CSource& src, __m512 fX, __m512 fY)
{
    // x of the first and last lane, then y of them.
    const __m128 fEnds = _mm512_castps512_ps128(
        _mm512_permutex2var_ps(fX, _mm512_castsi128_si512(_mm_setr_epi32(0, kLanes - 1, kLanes, 2 * kLanes - 1)), fY));
    const __mmask8 mEndsInside = _mm_cmp_ps_mask(fEnds, _mm_setzero_ps(), _CMP_GE_OQ) &
                                 _mm_cmp_ps_mask(fEnds, src.fEndLimits, _CMP_LT_OQ);
    if (mEndsInside != 0xF)
        return Plan(src, 0xFFFF, fX, fY);
    // The columns of the two lanes, then their rows, and the same swapped within the pairs.
    const __m128i nEnds = _mm_cvttps_epi32(fEnds);
    const __m128i nSwapped = _mm_shuffle_epi32(nEnds, _MM_SHUFFLE(2, 3, 0, 1));
    const CExtremes extremes = {_mm_min_epi32(nEnds, nSwapped), _mm_abs_epi32(_mm_sub_epi32(nEnds, nSwapped))};
    return Locate(src, 0xFFFF, fX, fY, &extremes);
}

// The values ReadNeighbours reads. Windows: the lanes' columns lie from nColumn to
// nColumn + 2 and their rows within 62 of nRow, so their neighbours are bytes of the
// windows at the columns from nColumn on, from row nRow, picked by two-table byte
// permutes (the padding of the copy keeps the loads inside it); a permute takes the low
// 7 bits of an index, so that a lane of the third column picks from the third and
// fourth windows. Else a 32-bit gather at each pair of the lanes inside, the top byte
// the low one.
CNeighbours ReadNeighbours(const CSource& src, const CPlannedGroup& plan)
{
    CNeighbours neighbours;
    if (plan.pWindow != NULL)
    {
        const __m512i nFirst = _mm512_loadu_si512(plan.pWindow);
        const __m512i nSecond = _mm512_loadu_si512(plan.pWindow + src.nStride);
        const __m512i nThird = _mm512_loadu_si512(plan.pWindow + 2 * src.nStride);
        const __m512i nBottom = _mm512_add_epi32(plan.nIndex, _mm512_set1_epi32(1));
        // Only the low byte of each lane is picked, from the index's low byte; the rest is 0.
        const __mmask64 mLowBytes = 0x1111111111111111ULL;
        neighbours.nTopLeft = _mm512_maskz_permutex2var_epi8(mLowBytes, nFirst, plan.nIndex, nSecond);
        neighbours.nTopRight = _mm512_maskz_permutex2var_epi8(mLowBytes, nSecond, plan.nIndex, nThird);
        neighbours.nBottomLeft = _mm512_maskz_permutex2var_epi8(mLowBytes, nFirst, nBottom, nSecond);
        neighbours.nBottomRight = _mm512_maskz_permutex2var_epi8(mLowBytes, nSecond, nBottom, nThird);
        // The lanes of a third column; inside the image, the index is below 192.
        const __mmask16 mThird = _mm512_cmpge_epi32_mask(plan.nIndex, _mm512_set1_epi32(2 * kWindow));
        if (mThird == 0)
            return neighbours;
        const __m512i nFourth = _mm512_loadu_si512(plan.pWindow + 3 * src.nStride);
        neighbours.nTopLeft = _mm512_mask_mov_epi32(
            neighbours.nTopLeft, mThird, _mm512_maskz_permutex2var_epi8(mLowBytes, nThird, plan.nIndex, nFourth));
        neighbours.nTopRight = _mm512_mask_mov_epi32(
            neighbours.nTopRight, mThird, _mm512_maskz_permutex2var_epi8(mLowBytes, nFourth, plan.nIndex, nFourth));
        neighbours.nBottomLeft = _mm512_mask_mov_epi32(
            neighbours.nBottomLeft, mThird, _mm512_maskz_permutex2var_epi8(mLowBytes, nThird, nBottom, nFourth));
        neighbours.nBottomRight = _mm512_mask_mov_epi32(
            neighbours.nBottomRight, mThird, _mm512_maskz_permutex2var_epi8(mLowBytes, nFourth, nBottom, nFourth));
        return neighbours;
    }
    const __m512i nZero = _mm512_setzero_si512();
    const __m512i nStride = _mm512_set1_epi32(src.nStride);
    const __m512i nLeft = _mm512_mask_i32gather_epi32(nZero, plan.mInside, plan.nIndex, src.pData, 1);
    const __m512i nRight =
        _mm512_mask_i32gather_epi32(nZero, plan.mInside, _mm512_add_epi32(plan.nIndex, nStride), src.pData, 1);
    const __m512i nByte = _mm512_set1_epi32(0xFF);
    neighbours.nTopLeft = _mm512_and_si512(nLeft, nByte);
    neighbours.nTopRight = _mm512_and_si512(nRight, nByte);
    neighbours.nBottomLeft = _mm512_and_si512(_mm512_srli_epi32(nLeft, 8), nByte);
    neighbours.nBottomRight = _mm512_and_si512(_mm512_srli_epi32(nRight, 8), nByte);
    return neighbours;
}

// The second pass of a group: the reads, Interpolate with its truncation and
// D = I1 - warped for the lanes of mValid, I1's bytes widened to the portable pass's ints.
void Resample(const CSource& src, const CPlannedGroup& plan, __mmask16 mValid, const unsigned char* pI1, float* pD)
{
    const CNeighbours n = ReadNeighbours(src, plan);
    const __m512i nWarped =
        _mm512_maskz_mov_epi32(plan.mInside, InterpolatedValues(plan.mInside, plan.fDx, plan.fDy, n));
    const __m512i nI1 = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(mValid, pI1));
    _mm512_mask_storeu_ps(pD, mValid, _mm512_cvtepi32_ps(_mm512_sub_epi32(nI1, nWarped)));
}

// The second pass over the nGroups groups planned from pixel k0 of nCount.
void ResampleBlock(const CSource& src, const CPlannedGroup* pPlans, int nGroups, int k0, int nCount,
                   const unsigned char* pI1, float* pD)
{
    for (int g = 0; g < nGroups; g++)
    {
        const int k = k0 + g * kLanes;
        Resample(src, pPlans[g], LaneMask(nCount - k), pI1 + k, pD + k);
    }
}

// The rigid model's coefficients and the products W01 * y and W11 * y of every row of
// the weighted area, computed once: the same IEEE products as each pixel's own in
// MapRigidCoordinate, which the lanes finish from the tables.
class CRigidMap
{
public:
    explicit CRigidMap(const CRigidWarp& warp)
        : dW00(warp.adW[0][0]), dW01(warp.adW[0][1]), dW10(warp.adW[1][0]), dW11(warp.adW[1][1]),
          dW02(_mm512_set1_pd(warp.adW[0][2])), dW12(_mm512_set1_pd(warp.adW[1][2])), nTop(warp.nTop),
          nRows(warp.nRows), pRowX(warp.pRowProducts), pRowY(warp.pRowProducts + warp.nRows)
    {
        for (int r = 0; r < nRows; r++)
        {
            const double dY = (float)(nTop + r);
            pRowX[r] = dW01 * dY;
            pRowY[r] = dW11 * dY;
        }
    }

    // The mapped positions of 16 consecutive rows of column x from row y, from the tables.
    void MapRun(float fX, float fY, __m512& fMappedX, __m512& fMappedY) const
    {
        const double dX = fX;
        const int nRow = (int)fY - nTop;
        const __m512d dColumnX = _mm512_set1_pd(dX * dW00);
        const __m512d dColumnY = _mm512_set1_pd(dX * dW10);
        fMappedX = Join(MapRunHalf(pRowX + nRow, dColumnX, dW02), MapRunHalf(pRowX + nRow + 8, dColumnX, dW02));
        fMappedY = Join(MapRunHalf(pRowY + nRow, dColumnY, dW12), MapRunHalf(pRowY + nRow + 8, dColumnY, dW12));
    }

    // The mapped positions of any 16 pixels, with the model's expressions.
    void Map(__m512 fX, __m512 fY, __m512& fMappedX, __m512& fMappedY) const
    {
        const __m512d dXLow = LowHalf(fX), dXHigh = HighHalf(fX);
        const __m512d dYLow = LowHalf(fY), dYHigh = HighHalf(fY);
        const __m512d dW00s = _mm512_set1_pd(dW00), dW01s = _mm512_set1_pd(dW01);
        const __m512d dW10s = _mm512_set1_pd(dW10), dW11s = _mm512_set1_pd(dW11);
        fMappedX = Join(MapCoordinate(dW00s, dW01s, dW02, dXLow, dYLow),
                        MapCoordinate(dW00s, dW01s, dW02, dXHigh, dYHigh));
        fMappedY = Join(MapCoordinate(dW10s, dW11s, dW12, dXLow, dYLow),
                        MapCoordinate(dW10s, dW11s, dW12, dXHigh, dYHigh));
    }

private:
    const double dW00, dW01, dW10, dW11;
    const __m512d dW02, dW12;
    const int nTop;
    const int nRows;
    double* const pRowX;
    double* const pRowY;
};

// MarkInsideBlock's test and weights for the lanes of mValid at pixel k, their byte
// weights added in 32-bit lanes to nSums.
void MarkInside(const CSource& src, __mmask16 mValid, __m512 fX, __m512 fY, int k, CInsideMarks& marks,
                __m512i& nSums)
{
    // The same ordered comparisons, so that a NaN position is outside.
    const __m512 fZero = _mm512_setzero_ps();
    const __mmask16 mInside = _mm512_mask_cmp_ps_mask(mValid, fX, fZero, _CMP_GE_OQ) &
                              _mm512_cmp_ps_mask(fX, src.fRight, _CMP_LT_OQ) &
                              _mm512_cmp_ps_mask(fY, fZero, _CMP_GE_OQ) &
                              _mm512_cmp_ps_mask(fY, src.fBottom, _CMP_LT_OQ);
    const __m128i uStepW = _mm_maskz_loadu_epi8(mInside, marks.pW + k);
    _mm_mask_storeu_epi8(marks.pStepW + k, mValid, uStepW);
    nSums = _mm512_add_epi32(nSums, _mm512_cvtepu8_epi32(uStepW));
}

// Maps the group at pixel k and plans it; marks it inside when pMarks is not null.
CPlannedGroup PlanRigid(const CSource& src, const CRigidMap& rigid, const float* pX, const float* pY, int k,
                        int nCount, CInsideMarks* pMarks, __m512i& nSums)
{
    const __mmask16 mValid = LaneMask(nCount - k);
    __m512 fMappedX, fMappedY;
    // In the packing order, 16 pixels of one column whose rows span 15 are 16
    // consecutive rows: their products are in the tables, and their positions are
    // monotone in the lane order (W01 * y is, and so is every rounding after it).
    if (mValid == 0xFFFF && pX[k] == pX[k + kLanes - 1] && pY[k + kLanes - 1] - pY[k] == kLanes - 1)
    {
        rigid.MapRun(pX[k], pY[k], fMappedX, fMappedY);
        if (pMarks != NULL)
            MarkInside(src, mValid, fMappedX, fMappedY, k, *pMarks, nSums);
        return PlanMonotone(src, fMappedX, fMappedY);
    }
    rigid.Map(_mm512_maskz_loadu_ps(mValid, pX + k), _mm512_maskz_loadu_ps(mValid, pY + k), fMappedX, fMappedY);
    if (pMarks != NULL)
        MarkInside(src, mValid, fMappedX, fMappedY, k, *pMarks, nSums);
    return Plan(src, mValid, fMappedX, fMappedY);
}
}

void WarpRigidPixelsAvx512(const CPaddedSource& img, const CRigidWarp& warp, const float* pX, const float* pY,
                           const unsigned char* pI1, int nCount, float* pD, CInsideMarks* pMarks)
{
    const CSource src(img);
    const CRigidMap rigid(warp);
    CPlannedGroup aPlans[kGroupsPerBlock];
    for (int k0 = 0; k0 < nCount; k0 += kGroupsPerBlock * kLanes)
    {
        // A block's byte weights, at most 255 per lane and group, fit the 32-bit lanes.
        __m512i nSums = _mm512_setzero_si512();
        int nGroups = 0;
        for (int k = k0; k < nCount && nGroups < kGroupsPerBlock; k += kLanes)
            aPlans[nGroups++] = PlanRigid(src, rigid, pX, pY, k, nCount, pMarks, nSums);
        if (pMarks != NULL)
            pMarks->nInside += _mm512_reduce_add_epi32(nSums);
        ResampleBlock(src, aPlans, nGroups, k0, nCount, pI1, pD);
    }
}

void WarpMappedPixelsAvx512(const CPaddedSource& img, const float* pMappedX, const float* pMappedY,
                            const unsigned char* pI1, int nCount, float* pD)
{
    const CSource src(img);
    CPlannedGroup aPlans[kGroupsPerBlock];
    for (int k0 = 0; k0 < nCount; k0 += kGroupsPerBlock * kLanes)
    {
        int nGroups = 0;
        for (int k = k0; k < nCount && nGroups < kGroupsPerBlock; k += kLanes)
        {
            const __mmask16 mValid = LaneMask(nCount - k);
            aPlans[nGroups++] = Plan(src, mValid, _mm512_maskz_loadu_ps(mValid, pMappedX + k),
                                     _mm512_maskz_loadu_ps(mValid, pMappedY + k));
        }
        ResampleBlock(src, aPlans, nGroups, k0, nCount, pI1, pD);
    }
}
