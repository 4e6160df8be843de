#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/core_c.h>

#include "ExperimentRecord.h"
#include "PerformanceSettings.h"
#include "PictureLoad.h"
#include "RandomMotions.h"
#include "RunFiles.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

struct CPassStatistics;

// Menu choice 2: passes of registrations of random rigid motions, each pass reported
// in its statistics file. It reads the picture for every experiment with the loader it
// is lent and registers with the aligner and the model it is lent, resetting the model
// before every experiment.
class CPerformanceTest
{
public:
    CPerformanceTest(const CRunFiles& runFiles, CPictureLoader& lentPictures, CImageAligner& lentAligner,
                     CPixelMappingModel3DOF& lentModel);

    // False when the run could not be completed: no picture or scene, or a report that
    // could not be written. Each experiment is added to pvecRecords, when given.
    bool Run(int64_t nSeed, const CPerformanceSettings& settings, std::vector<CExperimentRecord>* pvecRecords);

private:
    enum PassOutcome
    {
        kPassReported,
        kPassNotReported,  // every experiment ran, the report could not be written
        kPassNoScene,      // the picture or a scene could not be made: the test ends
    };
    PassOutcome RunPass(int nPass, const CvMat* pMatMotions, const CPerformanceSettings& settings,
                        std::vector<CExperimentRecord>* pvecRecords);
    // Registers one scene with the pass's limit of inner steps, shows it, measures it and
    // reports it; false when no scene could be made.
    bool RunExperiment(int nPass, int j, const CMotion& motion, CPassStatistics& stats,
                       std::vector<CExperimentRecord>* pvecRecords);

    const CRunFiles& files;
    CPictureLoader& pictures;
    CImageAligner& aligner;
    CPixelMappingModel3DOF& model;
};
