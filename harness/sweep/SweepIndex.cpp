/*
 * Converts between a sweep point and its flat index by mixed-radix arithmetic, with the method as
 * the lowest digit. At peels off the digits in the reverse of the order in which IndexOf builds
 * them, so a change to one must be mirrored in the other. Both need point fields within their
 * counts, and At needs counts above zero.
 */
#include "SweepIndex.h"

CSweepIndex::CSweepIndex(int nPictureCount, int nShiftCount, int nTrialCount, int nMethodCount, int nDistortionCount)
    : nPictures(nPictureCount), nDistortions(nDistortionCount), nShifts(nShiftCount), nTrials(nTrialCount),
      nMethods(nMethodCount)
{
}

size_t CSweepIndex::SceneCount() const
{
    return (size_t)nPictures * (size_t)nDistortions * (size_t)nShifts * (size_t)nTrials;
}

size_t CSweepIndex::Count() const
{
    return SceneCount() * (size_t)nMethods;
}

CSweepPoint CSweepIndex::At(size_t nIndex) const
{
    CSweepPoint point;
    point.nMethod = (int)(nIndex % (size_t)nMethods);
    nIndex /= (size_t)nMethods;
    point.nTrial = (int)(nIndex % (size_t)nTrials);
    nIndex /= (size_t)nTrials;
    point.nShift = (int)(nIndex % (size_t)nShifts);
    nIndex /= (size_t)nShifts;
    point.nDistortion = (int)(nIndex % (size_t)nDistortions);
    point.nPicture = (int)(nIndex / (size_t)nDistortions);
    return point;
}

size_t CSweepIndex::IndexOf(const CSweepPoint& point) const
{
    // With 2 distortions, 3 shifts, 4 trials and 5 methods, picture 1, distortion 0, shift 2,
    // trial 3, method 4 gives ((2 * 3 + 2) * 4 + 3) * 5 + 4 = 179.
    const size_t nGroup = (size_t)point.nPicture * (size_t)nDistortions + (size_t)point.nDistortion;
    return ((nGroup * (size_t)nShifts + (size_t)point.nShift) * (size_t)nTrials + (size_t)point.nTrial) *
               (size_t)nMethods +
           (size_t)point.nMethod;
}

size_t CSweepIndex::SceneStart(size_t nScene) const
{
    return nScene * (size_t)nMethods;
}
