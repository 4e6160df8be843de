// Registers a synthetic scene with regcore and prints the summary: a smooth texture as
// I1, the same texture seen through a known rigid motion as I2. Exits with 0 when the
// registration converged onto that motion.
#include <cmath>
#include <cstdio>

#include <opencv2/core/core_c.h>

#include <regcore/ImageAligner.h>
#include <regcore/PixelMappingModel3DOF.h>
#include <regcore/RegistrationOptions.h>

namespace
{
const int kWidth = 320;
const int kHeight = 240;
const double kTwoPi = 6.283185307179586;

double Texture(double dX, double dY)
{
    return 128.0 + 40.0 * std::sin(kTwoPi * (dX / 71.0 + dY / 113.0)) +
           40.0 * std::cos(kTwoPi * (dX / 97.0 - dY / 61.0) + 0.5) +
           30.0 * std::sin(kTwoPi * dX / 53.0) * std::cos(kTwoPi * dY / 89.0);
}

// I2(W(x)) = I1(x) for the rigid W that rotates by dAngle about the image centre and
// shifts by (dShiftX, dShiftY): I2 is the texture at W^-1 of each position.
void FillScene(IplImage* pImgI1, IplImage* pImgI2, double dAngle, double dShiftX, double dShiftY)
{
    const double dCx = kWidth / 2.0, dCy = kHeight / 2.0;
    const double dCos = std::cos(dAngle), dSin = std::sin(dAngle);
    for (int y = 0; y < kHeight; y++)
    {
        for (int x = 0; x < kWidth; x++)
        {
            const double dX = x - dShiftX - dCx, dY = y - dShiftY - dCy;
            const double dSrcX = dCos * dX - dSin * dY + dCx, dSrcY = dSin * dX + dCos * dY + dCy;
            CV_IMAGE_ELEM(pImgI1, unsigned char, y, x) = (unsigned char)std::lround(Texture(x, y));
            CV_IMAGE_ELEM(pImgI2, unsigned char, y, x) = (unsigned char)std::lround(Texture(dSrcX, dSrcY));
        }
    }
}
}

int main()
{
    IplImage* pImgI1 = cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 1);
    IplImage* pImgI2 = cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 1);
    IplImage* pImgConfMap = cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 1);
    const double dAngleDeg = 2.0, dShiftX = 3.0, dShiftY = -4.0;
    FillScene(pImgI1, pImgI2, dAngleDeg * kTwoPi / 360.0, dShiftX, dShiftY);
    // Every pixel at weight 255, but a margin that the motion moves out of I2.
    cvSetZero(pImgConfMap);
    cvSetImageROI(pImgConfMap, cvRect(20, 20, kWidth - 40, kHeight - 40));
    cvSet(pImgConfMap, cvScalarAll(255), NULL);
    cvResetImageROI(pImgConfMap);

    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    CRegistrationOptions options;
    options.fEps = 0.001f;
    options.nMaxInnerIters = 2;
    CRegistrationSummary summary;
    const bool bOk = aligner.Register(pImgI1, pImgConfMap, pImgI2, &model, options, &summary);

    float fAngle = 0, fOffsX = 0, fOffsY = 0;
    model.GetParams(fAngle, fOffsX, fOffsY, kWidth / 2.0f, kHeight / 2.0f);
    std::printf("end: %s\n", RegistrationEndName(summary.end));
    if (summary.szFailure != nullptr)
        std::printf("failure: %s\n", summary.szFailure);
    std::printf("last outer iteration: %d\nGauss-Newton steps: %d\nfinal error F: %g\n", summary.nLastIter,
                summary.nSteps, summary.fFinalError);
    std::printf("estimated: angle %.3f offsets %.3f %.3f\ntrue: angle %.3f offsets %.3f %.3f\n", fAngle, fOffsX,
                fOffsY, dAngleDeg, dShiftX, dShiftY);

    cvReleaseImage(&pImgI1);
    cvReleaseImage(&pImgI2);
    cvReleaseImage(&pImgConfMap);
    const bool bClose = std::fabs(fAngle - dAngleDeg) < 0.05 && std::fabs(fOffsX - dShiftX) < 0.25 &&
                        std::fabs(fOffsY - dShiftY) < 0.25;
    return bOk && bClose ? 0 : 1;
}
