#pragma once

#include <opencv2/core/core_c.h>

// The scene rectangle: the region of I1 that ConfMap selects in every scene.
inline CvRect SceneRect()
{
    return cvRect(100, 50, 150, 150);
}

// The three images of one scene, owned by whoever had them made.
struct CSceneImages
{
    // Releases I1, ConfMap and I2, in that order.
    void Release();

    IplImage* pImgI1 = NULL;
    IplImage* pImgI2 = NULL;
    IplImage* pImgConfMap = NULL;
};
