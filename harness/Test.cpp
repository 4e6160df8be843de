#include "Test.h"

CTest::CTest()
{
    pMatPrevDeltaP = cvCreateMat(3, 1, CV_32FC1);
    pMatDeltaP = cvCreateMat(3, 1, CV_32FC1);
}

CTest::~CTest()
{
    cvReleaseMat(&pMatPrevDeltaP);
    cvReleaseMat(&pMatDeltaP);
}
