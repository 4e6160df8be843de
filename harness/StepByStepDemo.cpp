// Menu choice 1: one registration, one outer iteration at a time, in view of the user.
#include "StepByStepDemo.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "Console.h"
#include "SceneSettings.h"
#include "TextFile.h"
#include "Windows.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/RegistrationOptions.h"

namespace
{
const char* const kLogFileName = "out.txt";
// The threshold handed to the convergence monitor after each step.
const float kDemoEps = 0.001f;
const int kIterationPauseMs = 100;

// A whole number from -10 to -1.
float RandomMotionComponent()
{
    // rand() % 10 lies in 0 to 9, so 0 gives -10 and 9 gives -1. Zero cannot come up, so the
    // motion always has a rotation and both offsets.
    return (float)(std::rand() % 10 - 10);
}

// Closes the log; says so when a line of it or the close failed.
bool CloseLog(CTextFilePtr& pLog, const std::string& strLogPath)
{
    // release() hands the file over, so the smart pointer does not close it a second time. It
    // leaves pLog null, so this is called once per log.
    if (CloseTextFile(pLog.release()))
        return true;
    ConsolePrint("Error: file %s can't be written.\n", strLogPath.c_str());
    return false;
}

// The menu's own words for the monitor's ends, in its capitals.
struct SEndText
{
    RegistrationEnd end;
    const char* szText;
};
const SEndText kEndTexts[] = {
    {RegistrationEnd::AccuracyReached, "Accuracy reached\n"},
    {RegistrationEnd::Oscillation, "Oscillations detected\n"},
    {RegistrationEnd::MaxItersReached, "Max. iters reached\n"},
};

// Looks the end up in kEndTexts. An empty optional equals no entry, so a criterion without a
// matching end yields an empty text and Run prints nothing for it.
const char* StopReasonText(StopCriterion crit)
{
    const std::optional<RegistrationEnd> end = RegistrationEndOf(crit);
    for (const SEndText& text : kEndTexts)
        if (end == text.end)
            return text.szText;
    return "";
}
}

// Keeps references and pointers and copies nothing, runFiles included, so that object too must
// outlive the demo.
CStepByStepDemo::CStepByStepDemo(const CRunFiles& runFiles, CPictureLoader& lentPictures, CImageAligner& lentAligner,
                                 CPixelMappingModel3DOF& lentModel, CvMat* pMatPrevStep, CvMat* pMatStep)
    : files(runFiles), pictures(lentPictures), aligner(lentAligner), model(lentModel), pMatPrevDeltaP(pMatPrevStep),
      pMatDeltaP(pMatStep)
{
}

// Opens the log before the windows, so a log that cannot be opened ends the run with nothing on
// screen. From then on every return path closes the log and destroys the windows. The result is
// true only when the registration ran to a stop criterion and the log was written and closed
// without error.
bool CStepByStepDemo::Run(unsigned int nSeed)
{
    const std::string strLogPath = files.OutputPath(kLogFileName);
    CTextFilePtr pLog(OpenTextFile(strLogPath));
    if (!pLog)
    {
        ConsolePrint("Error: file %s can't be opened for writing.\n", strLogPath.c_str());
        return false;
    }
    CreateSceneWindows();

    // Drawn in this order: angle, then the x and y offsets.
    std::srand(nSeed);
    // Separate statements fix the order of the rand() calls, which one argument list would not;
    // the same seed then gives the same motion with the same C library.
    CMotion motion;
    motion.fRotAngle = RandomMotionComponent();
    motion.fOffsX = RandomMotionComponent();
    motion.fOffsY = RandomMotionComponent();
    ConsolePrint("RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g\n", motion.fRotAngle, motion.fOffsX, motion.fOffsY);
    std::fprintf(pLog.get(), "RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g\n", motion.fRotAngle, motion.fOffsX,
                 motion.fOffsY);

    CScene scene;
    IplImage* pImgPicture = pictures.Load(files.strPicture, kLoadColor, true);
    // The null test comes first, so CreateScene is reached only with a loaded picture.
    if (pImgPicture == NULL ||
        !CreateScene(SceneRect(), motion.fRotAngle, motion.fOffsX, motion.fOffsY, pImgPicture, &scene))
    {
        ConsolePrint("Error creating test images.\n");
        CloseLog(pLog, strLogPath);
        DestroySceneWindows();
        return false;
    }

    StopCriterion crit = NONE;
    // The order matters: Iterate works with the buffers and the precomputed data that Prepare sets
    // up, and is skipped when Prepare fails. Both have printed their own error line by then.
    if (!Prepare(scene) || !Iterate(scene, pLog.get(), crit))
    {
        CloseLog(pLog, strLogPath);
        DestroySceneWindows();
        return false;
    }
    ConsolePrint("%s", StopReasonText(crit));
    ShowResult(scene, motion);
    // Closed before the wait for a key, so the log is complete while the user still looks at the
    // result. A failure here does not cut the display short but does make the run return false.
    const bool bLogged = CloseLog(pLog, strLogPath);

    WindowsWaitKey(0);
    DestroySceneWindows();
    return bLogged;
}

bool CStepByStepDemo::Prepare(const CScene& scene)
{
    // The buffers are sized from I1 and must exist before Precompute runs.
    if (!aligner.Alloc(&model, scene.pImgI1->width, scene.pImgI1->height))
    {
        ConsolePrint("Error: buffers for %d x %d images can't be allocated.\n", scene.pImgI1->width,
                     scene.pImgI1->height);
        return false;
    }
    // With the scene's own images only a singular Hessian makes it fail: the rectangle's
    // gradients do not fix all three parameters (a uniform or one-dimensional picture).
    if (!aligner.Precompute(scene.pImgI1.get(), scene.pImgConfMap.get(), &model))
    {
        ConsolePrint("Error: registration is impossible for this picture (too little texture in the "
                     "rectangle).\n");
        return false;
    }
    return true;
}

// Each round warps I2 with the current model, shows the images, computes one step, reports it,
// applies it and asks the monitor whether to stop. The loop has no bound of its own: it relies on
// the monitor to return something other than NONE, or on a failing step or update to leave it.
bool CStepByStepDemo::Iterate(const CScene& scene, FILE* pLog, StopCriterion& crit)
{
    const CvPoint2D32f ptCenter = SceneCenter(scene.pImgI1.get());
    CConvergenceMonitor monitor;
    crit = NONE;
    for (int nIter = 0; crit == NONE; nIter++)
    {
        // The warped image is shown in I2's window in place of I2, so the user can follow how it
        // lines up with I1.
        IplImage* pImgWarped = aligner.WarpImageI2(scene.pImgI2.get(), scene.pImgConfMap.get(), &model);
        WindowsShow(kWindowI1, scene.pImgI1.get());
        WindowsShow(kWindowI2, pImgWarped);
        WindowsShow(kWindowConfMap, scene.pImgConfMap.get());
        WindowsWaitKey(kIterationPauseMs);

        // One Gauss-Newton step per outer iteration, from a zero previous step.
        cvSet(pMatPrevDeltaP, cvScalarAll(0), NULL);
        const float fError =
            aligner.ComputeStep(&model, scene.pImgI1.get(), scene.pImgConfMap.get(), pMatPrevDeltaP, pMatDeltaP);
        // A negative error is the aligner's sign of failure, not a measure of fit.
        if (fError < 0)
        {
            ConsolePrint("Error: the Gauss-Newton step can't be computed.\n");
            return false;
        }
        // The warp I2 was resampled with: the model has not been updated yet.
        float fAngle, fEstOffsX, fEstOffsY;
        model.GetParams(fAngle, fEstOffsX, fEstOffsY, ptCenter.x, ptCenter.y);
        ConsolePrint("%d. F=%0.5g wz=%0.5g tx=%0.5g ty=%0.5g angle=%0.5g offsx=%0.5g offsy=%0.5g\n", nIter, fError,
                     CV_MAT_ELEM(*pMatDeltaP, float, 0, 0), CV_MAT_ELEM(*pMatDeltaP, float, 1, 0),
                     CV_MAT_ELEM(*pMatDeltaP, float, 2, 0), fAngle, fEstOffsX, fEstOffsY);
        std::fprintf(pLog, "%d %0.5g\n", nIter, fError);
        cvCopy(pMatDeltaP, pMatPrevDeltaP, NULL);

        // Applied only after the report above, so that the error and the parameters on one line
        // belong to the same warp.
        if (!model.Update(pMatDeltaP))
        {
            ConsolePrint("Error: the warp can't be updated with the step.\n");
            return false;
        }
        // Asked after the update, so the step that ends the loop is already in the model that
        // ShowResult reads.
        crit = monitor.IsReady(pMatDeltaP, kDemoEps, nIter, fError, CImageAligner::kMaxNoImprovement);
    }
    return true;
}

// Runs after the iterations because it draws into the scene's own images; marks made earlier would
// become part of the pixels being registered.
void CStepByStepDemo::ShowResult(const CScene& scene, const CMotion& motion)
{
    const CvRect rect = SceneRect();
    DrawSceneRect(rect, scene.pImgI1.get());
    WindowsShow(kWindowI1, scene.pImgI1.get());
    DrawWarpedRect(rect, model.pMatW, scene.pImgI2.get());
    WindowsShow(kWindowI2, scene.pImgI2.get());

    // Compares the estimated warp with the scene's true one over the same rectangle.
    ConsolePrint("Pixel match = %0.5g\n", ComputeControlPointMatch(rect, model.pMatW, scene.pMatTrue.get()));

    const CvPoint2D32f ptCenter = SceneCenter(scene.pImgI1.get());
    float fAngle, fEstOffsX, fEstOffsY;
    // Uses the same centre as Iterate, so the numbers compare directly. They include the last
    // update, which the last iteration's line does not.
    model.GetParams(fAngle, fEstOffsX, fEstOffsY, ptCenter.x, ptCenter.y);
    ConsolePrint("True parameters: RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g\n", motion.fRotAngle, motion.fOffsX,
                 motion.fOffsY);
    ConsolePrint("Estimated parameters: RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g\n", fAngle, fEstOffsX,
                 fEstOffsY);
}
