// The built-in rigid model's share of Precompute's walk, four pixels at a time: the
// portable pass (CRigidPixelSums in ImageAlignerPrecomputePacked.cpp) for a group of
// pixels, one pixel to a lane, SteepestDescentValue and AddHessianTerm of
// PixelExpressions.h with the same IEEE operations on the same operands in the same
// order, so the same bits. Only the six rounded sums chain from pixel to pixel; the rest is done
// for the group at once, in fewer instructions, and the next groups' work fills the
// chains' latency. The sums go two to a vector, which asks only for AVX.
#include "PrecomputeRigidAvx2.h"

#include <immintrin.h>

namespace
{
class CRigidGroupSums
{
public:
    CRigidGroupSums(const CWeightedPixelArrays& pixelArrays, const CRigidPassTargets& passTargets)
        : arrays(pixelArrays), targets(passTargets)
    {
    }

    void operator()(int k, int x, int y, float, float fGx, float fGy)
    {
        targets.pGx[k] = fGx;
        targets.pGy[k] = fGy;
        anOffsets[(unsigned)k % kRing] = (size_t)y * targets.nImageStep + (size_t)x * sizeof(float);
        // The group kLag groups back, whose packed values are out of the store buffer
        // by now, so that its wide loads do not wait for them.
        if (k - nNext == kRing - 1)
        {
            AddGroup(nNext, kLanes);
            nNext += kLanes;
        }
    }

    // After the walk: the pixels still waiting for their sums.
    void Finish(int nCount)
    {
        for (; nNext < nCount; nNext += kLanes)
            AddGroup(nNext, nCount - nNext < kLanes ? nCount - nNext : kLanes);
    }

    CRigidHessianSums Sums() const
    {
        return {Low(vecH0011), Low(vecH0112), Low(vecH0222), High(vecH0011), High(vecH0112), High(vecH0222)};
    }

private:
    static const int kLanes = 4;
    static const int kLag = 3;
    static const int kRing = kLanes * (kLag + 1);

    void StoreImages(size_t nOffset, float fSD0, float fSD1, float fSD2)
    {
        *(float*)(targets.pImage0 + nOffset) = fSD0;
        *(float*)(targets.pImage1 + nOffset) = fSD1;
        *(float*)(targets.pImage2 + nOffset) = fSD2;
    }

    // The portable pass for nLanes packed pixels from k0 on.
    void AddGroup(int k0, int nLanes)
    {
        const __m256d vecX = LoadLanes(arrays.pX, k0, nLanes);
        const __m256d vecY = LoadLanes(arrays.pY, k0, nLanes);
        const __m256d vecW = LoadLanes(arrays.pW, k0, nLanes);
        const __m256d vecGx = LoadLanes(targets.pGx, k0, nLanes);
        const __m256d vecGy = LoadLanes(targets.pGy, k0, nLanes);
        const __m256d vecOne = _mm256_set1_pd(1.0);
        const __m256d vecZero = _mm256_setzero_pd();
        // -y exactly: the portable pass's float negation, done on its exact double.
        const __m256d vecMinusY = _mm256_xor_pd(vecY, _mm256_set1_pd(-0.0));
        const __m128 vecSD0 =
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(vecMinusY, vecGx), _mm256_mul_pd(vecX, vecGy)));
        const __m128 vecSD1 =
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(vecOne, vecGx), _mm256_mul_pd(vecZero, vecGy)));
        const __m128 vecSD2 =
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(vecZero, vecGx), _mm256_mul_pd(vecOne, vecGy)));
        alignas(16) float afSD[3][kLanes];
        _mm_store_ps(afSD[0], vecSD0);
        _mm_store_ps(afSD[1], vecSD1);
        _mm_store_ps(afSD[2], vecSD2);
        // SD_i * w is exact in double, the terms one rounding each, as in AddHessianTerm.
        const __m256d vecSDValues0 = _mm256_cvtps_pd(vecSD0);
        const __m256d vecSDValues1 = _mm256_cvtps_pd(vecSD1);
        const __m256d vecSDValues2 = _mm256_cvtps_pd(vecSD2);
        const __m256d vecWSD0 = _mm256_mul_pd(vecSDValues0, vecW);
        const __m256d vecWSD1 = _mm256_mul_pd(vecSDValues1, vecW);
        const __m256d vecWSD2 = _mm256_mul_pd(vecSDValues2, vecW);
        // Lanes (0,0) and (1,1), (0,1) and (1,2), (0,2) and (2,2) of pixels 0 and 2 in the
        // low, of pixels 1 and 3 in the high half.
        CTermPairs pairs0(_mm256_mul_pd(vecWSD0, vecSDValues0), _mm256_mul_pd(vecWSD1, vecSDValues1));
        CTermPairs pairs1(_mm256_mul_pd(vecWSD0, vecSDValues1), _mm256_mul_pd(vecWSD1, vecSDValues2));
        CTermPairs pairs2(_mm256_mul_pd(vecWSD0, vecSDValues2), _mm256_mul_pd(vecWSD2, vecSDValues2));
        // The sums in locals for the group, so that their chains run in registers: the
        // members, a store and a load in every update, would lengthen each chain.
        __m128d vecSum0011 = vecH0011, vecSum0112 = vecH0112, vecSum0222 = vecH0222;
        const auto AddPixel = [&](int nLane)
        {
            vecSum0011 = Rounded(_mm_add_pd(vecSum0011, pairs0.Pixel(nLane)));
            vecSum0112 = Rounded(_mm_add_pd(vecSum0112, pairs1.Pixel(nLane)));
            vecSum0222 = Rounded(_mm_add_pd(vecSum0222, pairs2.Pixel(nLane)));
        };
        static_assert(kLanes == 4, "a whole group is four pixels");
        if (nLanes == kLanes)
        {
            AddPixel(0);
            AddPixel(1);
            AddPixel(2);
            AddPixel(3);
        }
        else
        {
            for (int nLane = 0; nLane < nLanes; nLane++)
                AddPixel(nLane);
        }
        vecH0011 = vecSum0011;
        vecH0112 = vecSum0112;
        vecH0222 = vecSum0222;
        if (nLanes == kLanes)
        {
            _mm_storeu_ps(targets.pSD0 + k0, vecSD0);
            _mm_storeu_ps(targets.pSD1 + k0, vecSD1);
            _mm_storeu_ps(targets.pSD2 + k0, vecSD2);
        }
        for (int nLane = 0; nLane < nLanes; nLane++)
        {
            const int k = k0 + nLane;
            if (nLanes < kLanes)
            {
                targets.pSD0[k] = afSD[0][nLane];
                targets.pSD1[k] = afSD[1][nLane];
                targets.pSD2[k] = afSD[2][nLane];
            }
            if (targets.pImage0 != nullptr)
                StoreImages(anOffsets[(unsigned)k % kRing], afSD[0][nLane], afSD[1][nLane], afSD[2][nLane]);
        }
    }

    // Two sums' terms for four pixels, interleaved so that each pixel's pair is a half.
    struct CTermPairs
    {
        CTermPairs(__m256d vecA, __m256d vecB)
            : vecEven(_mm256_unpacklo_pd(vecA, vecB)), vecOdd(_mm256_unpackhi_pd(vecA, vecB))
        {
        }
        __m128d Pixel(int nLane) const
        {
            switch (nLane)
            {
            case 0:
                return _mm256_castpd256_pd128(vecEven);
            case 1:
                return _mm256_castpd256_pd128(vecOdd);
            case 2:
                return _mm256_extractf128_pd(vecEven, 1);
            default:
                return _mm256_extractf128_pd(vecOdd, 1);
            }
        }

        __m256d vecEven;
        __m256d vecOdd;
    };

    // The floats of [k0, k0 + nLanes) as doubles, 0 in the lanes beyond them, which are
    // neither stored nor summed.
    static __m256d LoadLanes(const float* p, int k0, int nLanes)
    {
        if (nLanes == kLanes)
            return _mm256_cvtps_pd(_mm_loadu_ps(p + k0));
        alignas(16) float af[kLanes] = {};
        for (int nLane = 0; nLane < nLanes; nLane++)
            af[nLane] = p[k0 + nLane];
        return _mm256_cvtps_pd(_mm_load_ps(af));
    }

    // The same for bytes, whose doubles are those of their floats.
    static __m256d LoadLanes(const unsigned char* p, int k0, int nLanes)
    {
        int nBytes = 0;
        if (nLanes == kLanes)
            __builtin_memcpy(&nBytes, p + k0, sizeof(nBytes));
        for (int nLane = 0; nLane < nLanes && nLanes < kLanes; nLane++)
            nBytes |= p[k0 + nLane] << (8 * nLane);
        return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(nBytes)));
    }

    // Each lane rounded to float, held as a double.
    static __m128d Rounded(__m128d vecValues) { return _mm_cvtps_pd(_mm_cvtpd_ps(vecValues)); }
    static float Low(__m128d vecValues) { return (float)_mm_cvtsd_f64(vecValues); }
    static float High(__m128d vecValues) { return (float)_mm_cvtsd_f64(_mm_unpackhi_pd(vecValues, vecValues)); }

    const CWeightedPixelArrays arrays;
    const CRigidPassTargets targets;
    // The images' offsets of the pixels from nNext on, which the packed arrays lack.
    size_t anOffsets[kRing] = {};
    // The first pixel not yet summed.
    int nNext = 0;
    // The six sums in pairs, (0,0) and (1,1), (0,1) and (1,2), (0,2) and (2,2): floats
    // held in double lanes.
    __m128d vecH0011 = _mm_setzero_pd();
    __m128d vecH0112 = _mm_setzero_pd();
    __m128d vecH0222 = _mm_setzero_pd();
};
}

CRigidHessianSums PackRigidPixelsAvx2(const CWeightedPixelSource& src, const CWeightedPixelArrays& arrays,
                                      const CRigidPassTargets& targets, int nCount)
{
    CRigidGroupSums sums(arrays, targets);
    WalkWeightedPixels(src, arrays, sums);
    sums.Finish(nCount);
    return sums.Sums();
}
