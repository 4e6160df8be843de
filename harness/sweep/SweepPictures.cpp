#include "SweepPictures.h"

#include "PictureFile.h"
#include "TestScene.h"

bool CSweepPictures::Load(const std::vector<std::string>& vecFiles, std::string& strError)
{
    vecImages.clear();
    vecDamaged.clear();
    for (const std::string& strFile : vecFiles)
    {
        const CPictureRead read = ReadPicture(strFile.c_str(), kLoadColor);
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
        vecImages.emplace_back(read.pImg);
        vecDamaged.push_back(read.bDamaged);
    }
    return true;
}

bool CSweepPictures::HoldsScene(int i) const
{
    const CvRect rect = SceneRect();
    const IplImage* pImg = At(i);
    return rect.x + rect.width <= pImg->width && rect.y + rect.height <= pImg->height;
}
