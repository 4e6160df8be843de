#include "BenchScenes.h"

#include "PictureFile.h"
#include "RandomMotions.h"
#include "SceneImages.h"
#include "TestScene.h"

CBenchScenes::~CBenchScenes()
{
    Release();
}

void CBenchScenes::Release()
{
    for (CBenchScene& scene : vecScenes)
    {
        cvReleaseImage(&scene.pImgI1);
        cvReleaseImage(&scene.pImgConfMap);
        cvReleaseImage(&scene.pImgI2);
        cvReleaseMat(&scene.pMatTrue);
    }
    vecScenes.clear();
}

bool CBenchScenes::Create(const char* szPictureFile, int64_t nSeed, int nCount)
{
    Release();
    CvMat* pMatMotions = CreateRandomMotions(nSeed);
    for (int j = 0; j < nCount && j < kMotionCount; j++)
    {
        const CMotion motion = MotionAt(pMatMotions, j);
        CBenchScene scene = {NULL, NULL, NULL, NULL};
        if (!CreateTestImages(SceneRect(), motion.fRotAngle, motion.fOffsX, motion.fOffsY, &scene.pImgI1,
                              &scene.pImgI2, &scene.pImgConfMap, ReadPicture(szPictureFile, kLoadColor).pImg))
        {
            cvReleaseMat(&pMatMotions);
            Release();
            return false;
        }
        scene.pMatTrue = CreateTrueMatrix(SceneCenter(scene.pImgI1), motion.fRotAngle, motion.fOffsX, motion.fOffsY);
        vecScenes.push_back(scene);
    }
    cvReleaseMat(&pMatMotions);
    return true;
}
