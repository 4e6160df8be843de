/*
 * Builds the benchmark's scenes in advance by applying a seeded series of random motions to one
 * picture, keeping all of them or none.
 */
#include "BenchScenes.h"

#include "CvHandles.h"
#include "PictureFile.h"
#include "RandomMotions.h"

bool CBenchScenes::Create(const char* szPictureFile, int64_t nSeed, int nCount)
{
    vecScenes.clear();
    const CMatPtr pMatMotions(CreateRandomMotions(nSeed));
    // A count above kMotionCount is cut to it without an error.
    for (int j = 0; j < nCount && j < kMotionCount; j++)
    {
        const CMotion motion = MotionAt(pMatMotions.get(), j);
        CScene scene;
        if (!CreateScene(SceneRect(), motion.fRotAngle, motion.fOffsX, motion.fOffsY,
                         ReadPicture(szPictureFile, kLoadColor).pImg, &scene))
        {
            vecScenes.clear();
            return false;
        }
        vecScenes.push_back(std::move(scene));
    }
    return true;
}
