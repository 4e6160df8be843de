#include "SceneSettings.h"

#include "Console.h"
#include "PictureLoad.h"
#include "Windows.h"

IplImage* LoadScenePicture(const char* szFileName)
{
    PictureFault fault = kPictureLoaded;
    IplImage* pImgPicture = LoadPicture(szFileName, kLoadColor, &fault);
    if (fault == kPictureUnreadable)
        ConsolePrint("Error loading image %s.\n", szFileName);
    return pImgPicture;
}

void CreateSceneWindows()
{
    WindowsCreate(kWindowI1, 10, 200);
    WindowsCreate(kWindowI2, 400, 200);
    WindowsCreate(kWindowConfMap, 10, 500);
}

void DestroySceneWindows()
{
    WindowsDestroy(kWindowI1);
    WindowsDestroy(kWindowI2);
    WindowsDestroy(kWindowConfMap);
}
