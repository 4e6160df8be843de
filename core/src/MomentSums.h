#pragma once

// The weighted sums of I1 and the warped I2 behind the verdict's correlation and the
// photometric fit.

// Weighted sums over the pixels that take part.
struct CMoments
{
    double dW = 0, d1 = 0, d2 = 0, d11 = 0, d22 = 0, d12 = 0;

    void Add(double dWeight, double dI1, double dI2)
    {
        dW += dWeight;
        d1 += dWeight * dI1;
        d2 += dWeight * dI2;
        d11 += dWeight * dI1 * dI1;
        d22 += dWeight * dI2 * dI2;
        d12 += dWeight * dI1 * dI2;
    }
    // Another block's sums after these.
    void Add(const CMoments& other)
    {
        dW += other.dW;
        d1 += other.d1;
        d2 += other.d2;
        d11 += other.d11;
        d22 += other.d22;
        d12 += other.d12;
    }
    double Mean1() const { return d1 / dW; }
    double Mean2() const { return d2 / dW; }
    double Variance1() const { return d11 / dW - Mean1() * Mean1(); }
    double Variance2() const { return d22 / dW - Mean2() * Mean2(); }
    double Covariance() const { return d12 / dW - Mean1() * Mean2(); }
};

// The moments of n pixels: weight pInside (0 for a pixel that does not count), I1 and
// D = I1 - I2. Sums of I1 alone are exact; the three with I2 sum in four lanes of pixels
// (pixel 4g + l in lane l), added as (l0 + l1) + (l2 + l3), on every tier.
CMoments RangeMoments(const unsigned char* pInside, const unsigned char* pI1, const float* pD, int n);
