/*
 * Releases a scene's images and nulls their pointers, so a repeated call does nothing.
 */
#include "SceneImages.h"

void CSceneImages::Release()
{
    cvReleaseImage(&pImgI1);
    cvReleaseImage(&pImgConfMap);
    cvReleaseImage(&pImgI2);
}
