#pragma once

// Settings shared by the two scenarios.
const char* const kPictureFileName = "Koala.jpg";
const char* const kWindowI1 = "I1";
const char* const kWindowI2 = "I2";
const char* const kWindowConfMap = "ConfMap";

// Creates the three windows at their places on the screen.
void CreateSceneWindows();
void DestroySceneWindows();
