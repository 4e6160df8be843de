#pragma once

#include <cstdio>

#include <opencv2/core/core_c.h>

#include "PictureLoad.h"
#include "RandomMotions.h"
#include "RunFiles.h"
#include "TestScene.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

// Menu choice 1: one registration, one outer iteration at a time, in view of the user.
// It works with the picture loader, the aligner, the model and the two step vectors it
// is lent, which outlive it; the model is taken as it is, the identity of a fresh one.
class CStepByStepDemo
{
public:
    CStepByStepDemo(const CRunFiles& runFiles, CPictureLoader& lentPictures, CImageAligner& lentAligner,
                    CPixelMappingModel3DOF& lentModel, CvMat* pMatPrevStep, CvMat* pMatStep);

    // Seeds the motion with nSeed; false when the run could not be completed.
    bool Run(unsigned int nSeed);

private:
    // Sizes the aligner's buffers and precomputes for the scene; false, said in one line, when it cannot.
    bool Prepare(const CScene& scene);
    // The outer iterations, shown, printed and logged; crit receives why they stopped.
    // False, said in one line, when a step or an update fails.
    bool Iterate(const CScene& scene, FILE* pLog, StopCriterion& crit);
    // Shows and prints the registered scene against its true motion.
    void ShowResult(const CScene& scene, const CMotion& motion);

    const CRunFiles& files;
    CPictureLoader& pictures;
    CImageAligner& aligner;
    CPixelMappingModel3DOF& model;
    CvMat* const pMatPrevDeltaP;
    CvMat* const pMatDeltaP;
};
