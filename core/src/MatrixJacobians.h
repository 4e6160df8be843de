#pragma once

// The built-in matrix models' Jacobians at one pixel, written once: the models'
// GetJacobian write these rows into their matrix (the translation's, the identity, with
// cvSetIdentity), and the packed pass of MatrixModelPasses.cpp takes them per pixel into
// registers. For portable files only (a vector file's lanes
// write their own), in an unnamed namespace, a copy in each file.
#include "regcore/PixelMappingModelAffine.h"
#include "regcore/PixelMappingModelHomography.h"
#include "regcore/PixelMappingModelSimilarity.h"
#include "regcore/PixelMappingModelTranslation.h"

namespace
{
// The rows of each model's Jacobian at one pixel (fPx, fPy); the position is divided by
// the unit length in double and rounded to float.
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

// GetJacobian of a model: the rows at pt into the 2 x N matrix pMatJacobian.
template <class TJacobian>
bool WriteJacobian(const TJacobian& jacobian, const CvPoint2D32f& pt, CvMat* pMatJacobian)
{
    float afJ[2][TJacobian::N];
    jacobian(pt.x, pt.y, afJ);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < TJacobian::N; c++)
            CV_MAT_ELEM(*pMatJacobian, float, r, c) = afJ[r][c];
    return true;
}
}
