/*
 * Loads the sweep's pictures into vectors that run in parallel by picture number, places the
 * region in each and marks those whose region has too little texture. Load resets the marks, and
 * SkipUntextured measures the region as it is set at that moment. The region must therefore be set
 * before the marking, and a later change of region leaves the marks as they were.
 */
#include "SweepPictures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "PictureFile.h"
#include "TestScene.h"

namespace
{
// The default picture's size, of which the scene rectangle is the share that --region centre keeps.
const double kDefaultWidth = 320;
const double kDefaultHeight = 240;
}

bool CSweepPictures::Load(const std::vector<std::string>& vecFiles, std::string& strError)
{
    vecImages.clear();
    vecDamaged.clear();
    vecUntextured.clear();
    for (const std::string& strFile : vecFiles)
    {
        const CPictureRead read = ReadPicture(strFile.c_str(), kLoadColor);
        // Both size faults are tested before the missing image, so that their more exact messages
        // come before the general one.
        if (read.fault == kPictureTooLarge)
        {
            strError = "the picture " + strFile + " has " + std::to_string(read.nWidth) + " x " +
                       std::to_string(read.nHeight) + " pixels, more than the " + std::to_string(kMaxPicturePixels) +
                       " the program takes";
            return false;
        }
        if (read.fault == kPictureOversized)
        {
            strError = "the picture " + strFile + " holds " + std::to_string(read.nFileBytes) +
                       " bytes, more than the " +
                       std::to_string(MaxPictureFileBytes((long long)read.nWidth * read.nHeight)) + " its " +
                       std::to_string(read.nWidth) + " x " + std::to_string(read.nHeight) + " pixels take at most";
            return false;
        }
        if (read.pImg == NULL)
        {
            strError = "cannot read the picture " + strFile;
            return false;
        }
        // The three vectors grow together, so one picture number serves them all. A failure at a
        // later file leaves the pictures before it in place.
        vecImages.emplace_back(read.pImg);
        vecDamaged.push_back(read.bDamaged);
        vecUntextured.push_back(false);
    }
    return true;
}

CvRect CSweepPictures::Region(int i) const
{
    if (!region.bCentre)
        return cvRect(region.nX, region.nY, region.nWidth, region.nHeight);
    const CvRect rectDefault = SceneRect();
    const IplImage* pImg = At(i);
    // The region scales with the picture: a scene rectangle 80 wide would be a quarter of the
    // default 320, hence 160 in a picture 640 wide. The lower bound of 1 keeps a tiny picture's
    // region from rounding to nothing.
    const int nWidth = std::max(1, (int)std::lround((double)pImg->width * rectDefault.width / kDefaultWidth));
    const int nHeight = std::max(1, (int)std::lround((double)pImg->height * rectDefault.height / kDefaultHeight));
    return cvRect((pImg->width - nWidth) / 2, (pImg->height - nHeight) / 2, nWidth, nHeight);
}

bool CSweepPictures::HoldsScene(int i) const
{
    const CvRect rect = Region(i);
    const IplImage* pImg = At(i);
    return rect.x + rect.width <= pImg->width && rect.y + rect.height <= pImg->height;
}

double CSweepPictures::TexturedShare(int i) const
{
    // OpenCV throws on a submatrix that reaches outside its matrix, so this test must precede the
    // crop below.
    if (!HoldsScene(i))
        return 0;
    const CvRect rect = Region(i);
    cv::Mat matGrey;
    cv::cvtColor(cv::cvarrToMat(At(i))(cv::Rect(rect.x, rect.y, rect.width, rect.height)), matGrey,
                 cv::COLOR_BGR2GRAY);
    cv::Mat matDx;
    cv::Mat matDy;
    cv::Sobel(matGrey, matDx, CV_32F, 1, 0);
    cv::Sobel(matGrey, matDy, CV_32F, 0, 1);
    cv::Mat matMagnitude;
    cv::magnitude(matDx, matDy, matMagnitude);
    // The comparison yields a mask that is non-zero at textured pixels, so the count over the
    // total is a share from 0 to 1.
    return (double)cv::countNonZero(matMagnitude > kTexturedGradient) / (double)matMagnitude.total();
}

void CSweepPictures::SkipUntextured()
{
    // A picture that does not hold its region stays unmarked here; Uses rejects it by its own
    // test.
    for (int i = 0; i < Count(); i++)
        vecUntextured[i] = HoldsScene(i) && TexturedShare(i) < kMinTexturedShare;
}
