#include "Test.h"

CTest::CTest(const CRunFiles& runFiles) : files(runFiles)
{
    pMatPrevDeltaP = cvCreateMat(3, 1, CV_32FC1);
    pMatDeltaP = cvCreateMat(3, 1, CV_32FC1);
}

CTest::~CTest()
{
    cvReleaseMat(&pMatPrevDeltaP);
    cvReleaseMat(&pMatDeltaP);
}
