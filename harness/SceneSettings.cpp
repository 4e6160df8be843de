/*
 * Creates and destroys the three scene windows as a set; a window added to one list belongs in the
 * other too.
 */
#include "SceneSettings.h"

#include "Windows.h"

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
