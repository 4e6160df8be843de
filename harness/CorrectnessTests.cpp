// The built-in self-checks of the core. Each prints one line at its first failed
// check and nothing when it passes; every object it made is released on the way out.
#include "CorrectnessTests.h"

#include "Console.h"
#include "CvHandles.h"
#include "PictureLoad.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
// Each failure line names its check by a fixed signature, "void __thiscall" and all:
// scripts and the tests match these lines byte for byte, so they must not be "corrected".
const char* const kPixelMappingFailure =
    "ASSERTION FAILED IN FUNCTION:void __thiscall CTest::TestPixelMapping3DOF(void)EXPRESSION:";
const char* const kInterpolateFailure =
    "ASSERTION FAILED IN FUNCTION:void __thiscall CTest::TestInterpolatePixel(void)EXPRESSION:";
const char* const kWarpFailure = "ASSERTION FAILED IN FUNCTION:void __thiscall CTest::TestWarpImageI2(void)EXPRESSION:";
const char* const kInnerLoopFailure =
    "ASSERTION FAILED IN FUNCTION:void __thiscall CTest::TestIsInnerLoopReady(void)EXPRESSION:";
const char* const kIsReadyFailure = "ASSERTION FAILED IN FUNCTION:void __thiscall CTest::TestIsReady(void)EXPRESSION:";

// Returns false so that a check can report and leave in one statement. The signature already ends
// in "EXPRESSION:", so the two texts are joined without a space, as in "...EXPRESSION:bMap".
bool ReportFailure(const char* szFunction, const char* szExpression)
{
    ConsolePrint("%s%s\n", szFunction, szExpression);
    return false;
}

// Fills a 3 x 1 single-precision matrix in the order the model takes its step: angle, x offset, y
// offset.
void SetVector(CvMat* pMat, float f0, float f1, float f2)
{
    CV_MAT_ELEM(*pMat, float, 0, 0) = f0;
    CV_MAT_ELEM(*pMat, float, 1, 0) = f1;
    CV_MAT_ELEM(*pMat, float, 2, 0) = f2;
}

CMatPtr CreateVector(float f0, float f1, float f2)
{
    // cvCreateMat leaves the elements uninitialised, so all three are set before the vector is
    // handed out.
    CMatPtr pMat(cvCreateMat(3, 1, CV_32FC1));
    SetVector(pMat.get(), f0, f1, f2);
    return pMat;
}
}

// Takes one model through its life in order: fresh, updated, reset. The steps build on each other:
// the Jacobian is checked before the update, and the last checks need the reset to have undone it.
bool CheckPixelMapping3DOF()
{
    CPixelMappingModel3DOF localModel;
    const CvPoint2D32f src_pixel = cvPoint2D32f(123.523f, 15.645f);

    {
        // Rows are the x and y coordinates, columns the three parameters. Only the derivative of x
        // by the angle is checked; for the still unmoved model it is -y, here -15.645.
        CMatPtr pMatJacobian(cvCreateMat(2, 3, CV_32FC1));
        localModel.GetJacobian(pMatJacobian.get(), src_pixel);
        if (!(CV_MAT_ELEM(*pMatJacobian, float, 0, 0) == -src_pixel.y))
            return ReportFailure(kPixelMappingFailure, "CV_MAT_ELEM(*pMatJacobian, float, 0, 0)==-src_pixel.y");
    }
    {
        CMatPtr pMatStep = CreateVector(0.186f, 3.895f, -2.531f);
        const bool bUpdate = localModel.Update(pMatStep.get());
        if (!bUpdate)
            return ReportFailure(kPixelMappingFailure, "bUpdate");
    }

    // The expected point solves x' - 0.186 y' + 3.895 = 123.523 and 0.186 x' + y' - 2.531 =
    // 15.645, so the update applies the inverse of the step, with the angle linearised. For x:
    // (119.628 + 0.186 * 18.176) / (1 + 0.186 * 0.186) = 118.895.
    CvPoint2D32f dst_pixel;
    const bool bMap = localModel.MapPixel(src_pixel, dst_pixel);
    if (!bMap)
        return ReportFailure(kPixelMappingFailure, "bMap");
    // The single-precision results of a double evaluation of each coordinate.
    const float correct_x = 118.89543f;
    const float correct_y = -3.9385502f;
    // Compared without a tolerance: computing the mapping in another precision or order can fail
    // here by the last bit.
    if (!(correct_x == dst_pixel.x && correct_y == dst_pixel.y))
        return ReportFailure(kPixelMappingFailure, "correct_x == dst_pixel.x && correct_y==dst_pixel.y");

    const bool bReset = localModel.Reset();
    if (!bReset)
        return ReportFailure(kPixelMappingFailure, "bReset");
    CvPoint2D32f dst_pixel2;
    const bool bMap2 = localModel.MapPixel(src_pixel, dst_pixel2);
    if (!bMap2)
        return ReportFailure(kPixelMappingFailure, "bMap2");
    if (!(src_pixel.x == dst_pixel2.x && src_pixel.y == dst_pixel2.y))
        return ReportFailure(kPixelMappingFailure, "src_pixel.x==dst_pixel2.x && src_pixel.y==dst_pixel2.y");

    float fRotAngle, fOffsX, fOffsY;
    localModel.GetParams(fRotAngle, fOffsX, fOffsY, 0, 0);
    if (!(fRotAngle == 0 && fOffsX == 0 && fOffsY == 0))
        return ReportFailure(kPixelMappingFailure, "fRotAngle==0 && fOffsX==0 && fOffsY==0");
    return true;
}

// At whole coordinates interpolation must give back the stored pixel exactly. The loops include
// the last column and row, where a right or lower neighbour would lie outside the picture.
bool CheckInterpolatePixel(const std::string& strPicture, CPictureLoader& pictures)
{
    // With false the loader keeps quiet about an unreadable file, which the line below reports; it
    // still prints its own line for a picture that is too large.
    CImagePtr pImgTest(pictures.Load(strPicture, kLoadGray, false));
    if (!pImgTest)
        return ReportFailure(kInterpolateFailure, "pImgTest");

    for (int x = 0; x < pImgTest->width; x++)
    {
        for (int y = 0; y < pImgTest->height; y++)
        {
            // InterpolatePixel takes x before y, CV_IMAGE_ELEM the row before the column. Values
            // of 0 to 255 are exact in a float, so equality is a fair test.
            const float fInterpolatedIntensity = CImageAligner::InterpolatePixel(pImgTest.get(), (float)x, (float)y);
            const float fIntensity = CV_IMAGE_ELEM(pImgTest.get(), unsigned char, y, x);
            if (!(fIntensity == fInterpolatedIntensity))
                return ReportFailure(kInterpolateFailure, "fIntensity==fInterpolatedIntensity");
        }
    }
    return true;
}

// Warps the picture by a whole-pixel shift without rotation, so that each compared pixel lands on
// the grid and must come through unchanged.
bool CheckWarpImageI2(const std::string& strPicture, CPictureLoader& pictures)
{
    CImagePtr pImgTest(pictures.Load(strPicture, kLoadGray, false));
    if (!pImgTest)
        return ReportFailure(kWarpFailure, "pImgTest");
    // Sized to the picture, so that any picture is warped and compared inside its bounds.
    const int nWidth = pImgTest->width;
    const int nHeight = pImgTest->height;
    CImagePtr pImgConfMap(cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_8U, 1));
    if (!pImgConfMap)
        return ReportFailure(kWarpFailure, "pImgConfMap");
    // A uniform map, so that no pixel is treated differently from another because of its
    // confidence.
    cvSet(pImgConfMap.get(), cvScalar(255, 0, 0, 0), NULL);

    CImageAligner localAligner;
    CPixelMappingModel3DOF localModel;
    {
        CMatPtr pMatStep = CreateVector(0, 3, -2);
        const bool bUpdate = localModel.Update(pMatStep.get());
        if (!bUpdate)
            return ReportFailure(kWarpFailure, "bUpdate");
    }
    // The model now maps (x, y) to (x - 3, y + 2).
    const bool bAlloc = localAligner.Alloc(&localModel, nWidth, nHeight);
    if (!bAlloc)
        return ReportFailure(kWarpFailure, "bAlloc");

    // The result stays in a plain pointer and is not released here, unlike the images this check
    // creates itself.
    const IplImage* pImgWarped = localAligner.WarpImageI2(pImgTest.get(), pImgConfMap.get(), &localModel);
    for (int x = 0; x < nWidth; x++)
    {
        for (int y = 0; y < nHeight; y++)
        {
            // The inverse of the model's mapping: source pixel (10, 10) is expected at (13, 8) of
            // the warped image, which the model maps back to (10, 10).
            const int nShiftedX = x + 3;
            const int nShiftedY = y - 2;
            // Skips the three rightmost columns and the two top rows, which are shifted out of the
            // image. A picture at most 3 wide or 2 high therefore compares nothing and passes.
            if (nShiftedX < 0 || nShiftedX >= nWidth || nShiftedY < 0 || nShiftedY >= nHeight)
                continue;
            const unsigned char uCorrectIntensity = CV_IMAGE_ELEM(pImgTest.get(), unsigned char, y, x);
            const unsigned char uWarpedIntensity = CV_IMAGE_ELEM(pImgWarped, unsigned char, nShiftedY, nShiftedX);
            if (!(uCorrectIntensity == uWarpedIntensity))
                return ReportFailure(kWarpFailure, "uCorrectIntensity==uWarpedIntensity");
        }
    }
    return true;
}

// Checks the inner loop's stop on step size alone: the previous vector stays zero, and only the
// step changes between the calls.
bool CheckIsInnerLoopReady()
{
    const float fEps = 0.001f;
    CImageAligner localAligner;
    CMatPtr pMatPrev = CreateVector(0, 0, 0);
    // Each component is at least ten times fEps in size, so the loop must go on.
    CMatPtr pMatStep = CreateVector(-0.01f, 0.01f, -0.02f);

    StopCriterion crit = localAligner.IsInnerLoopReady(pMatPrev.get(), pMatStep.get(), fEps);
    if (!(crit == NONE))
        return ReportFailure(kInnerLoopFailure, "crit==NONE");

    // Sizes of 0.0004 to 0.0006 lie below fEps of 0.001; the same sizes with positive signs
    // follow, since the sign must not matter.
    SetVector(pMatStep.get(), -0.0004f, -0.0005f, -0.0006f);
    crit = localAligner.IsInnerLoopReady(pMatPrev.get(), pMatStep.get(), fEps);
    if (!(crit == ACCURACY_REACHED))
        return ReportFailure(kInnerLoopFailure, "crit==ACCURACY_REACHED");

    SetVector(pMatStep.get(), 0.0004f, 0.0005f, 0.0006f);
    crit = localAligner.IsInnerLoopReady(pMatPrev.get(), pMatStep.get(), fEps);
    if (!(crit == ACCURACY_REACHED))
        return ReportFailure(kInnerLoopFailure, "crit==ACCURACY_REACHED");
    return true;
}

// Runs the outer loop's stop test through a table whose order matters, because the monitor carries
// its state from row to row. Iterations count from 0, so 98 goes on and 99, the hundredth, stops.
bool CheckIsReady()
{
    struct CCall
    {
        float fWz, fTx, fTy;
        float fEps;
        int nIter;
        StopCriterion expected;
        // Printed as it stands when the row fails, so it must name the same criterion as expected.
        const char* szExpression;
    };
    // One monitor serves all calls: the equal errors raise its count to the limit of 4.
    const CCall vecCalls[] = {
        {-0.01f, 0.01f, -0.02f, 0.001f, 98, NONE, "crit==NONE"},
        {-0.01f, 0.01f, -0.02f, 0.001f, 99, MAX_ITERS_REACHED, "crit==MAX_ITERS_REACHED"},
        {-0.0004f, -0.0005f, -0.0006f, 0.001f, 0, ACCURACY_REACHED, "crit==ACCURACY_REACHED"},
        {0.0004f, 0.0005f, 0.0006f, 0.001f, 0, ACCURACY_REACHED, "crit==ACCURACY_REACHED"},
        {0.0004f, 0.0005f, 0.0006f, 0.00001f, 0, OSCILLATION, "crit==OSCILLATION"},
    };
    // The same error for each call, so none after the first improves on it. The last row also
    // lowers fEps to 0.00001, below its step of 0.0004, so that accuracy cannot stop it first.
    const float fError = 1000000;
    const int nMaxNoImprovement = 4;

    CConvergenceMonitor monitor;
    CMatPtr pMatStep(cvCreateMat(3, 1, CV_32FC1));
    for (const CCall& call : vecCalls)
    {
        SetVector(pMatStep.get(), call.fWz, call.fTx, call.fTy);
        const StopCriterion crit = monitor.IsReady(pMatStep.get(), call.fEps, call.nIter, fError, nMaxNoImprovement);
        if (!(crit == call.expected))
            return ReportFailure(kIsReadyFailure, call.szExpression);
    }
    return true;
}
