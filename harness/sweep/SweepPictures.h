#pragma once

#include <string>
#include <vector>

#include "CvHandles.h"

// The colour pictures of a sweep, each read once before any registration.
class CSweepPictures
{
public:
    // False, with one line in strError, when a picture cannot be read or is too large.
    bool Load(const std::vector<std::string>& vecFiles, std::string& strError);

    int Count() const { return (int)vecImages.size(); }
    const IplImage* At(int i) const { return vecImages[i].get(); }
    // Whether the picture holds the scene rectangle; the sweep skips those that do not.
    bool HoldsScene(int i) const;
    // Whether the decoder complained: the picture is what it could decode.
    bool IsDamaged(int i) const { return vecDamaged[i]; }

private:
    std::vector<CImagePtr> vecImages;
    std::vector<bool> vecDamaged;
};
