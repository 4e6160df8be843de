#pragma once

#include <opencv2/core/core_c.h>

// Settings shared by the two scenarios.
const char* const kPictureFileName = "Koala.jpg";
const char* const kWindowI1 = "I1";
const char* const kWindowI2 = "I2";
const char* const kWindowConfMap = "ConfMap";

// Loads the picture in colour; says what is wrong and returns NULL when it cannot.
IplImage* LoadScenePicture(const char* szFileName);

// Creates the three windows at their places on the screen.
void CreateSceneWindows();
void DestroySceneWindows();
