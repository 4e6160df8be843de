#pragma once

#include <string>
#include <vector>

#include "CvHandles.h"
#include "SweepSettings.h"

// A pixel is textured where its Sobel gradient (3 x 3, grey levels) exceeds this: about
// two grey levels from one pixel to the next, above a JPEG's noise on a flat area.
const double kTexturedGradient = 16;
const double kMinTexturedShare = 0.1;

// The colour pictures of a sweep, each read once before any registration.
class CSweepPictures
{
public:
    // False, with one line in strError, when a picture cannot be read or is too large.
    bool Load(const std::vector<std::string>& vecFiles, std::string& strError);

    int Count() const { return (int)vecImages.size(); }
    const IplImage* At(int i) const { return vecImages[i].get(); }
    // The region of the sweep: the scene rectangle unless SetRegion says otherwise.
    void SetRegion(const CSweepRegion& sweepRegion) { region = sweepRegion; }
    // The region in picture i, the rectangle whose corners measure the error.
    CvRect Region(int i) const;
    // Whether the picture holds its region; the sweep skips those that do not.
    bool HoldsScene(int i) const;
    // The share of the rectangle's pixels with a grey-level gradient above
    // kTexturedGradient; 0 for a picture that does not hold the rectangle.
    double TexturedShare(int i) const;
    // Leaves out of the sweep every picture whose rectangle has less than kMinTexturedShare
    // of textured pixels: every method would fail on it, and alike.
    void SkipUntextured();
    // Whether the sweep registers scenes of the picture.
    bool Uses(int i) const { return HoldsScene(i) && !vecUntextured[i]; }
    // Whether the decoder complained: the picture is what it could decode.
    bool IsDamaged(int i) const { return vecDamaged[i]; }

private:
    std::vector<CImagePtr> vecImages;
    std::vector<bool> vecDamaged;
    std::vector<bool> vecUntextured;
    CSweepRegion region;
};
