#pragma once

#include <cstddef>

// The index space of a sweep: picture, then distortion, then shift, then trial, then
// method, the method varying fastest. A scene is one (picture, distortion, shift,
// trial); its methods are
// consecutive indices. Shard K of N holds the scenes s with s % N == K - 1, each with
// all of its methods: a shard's share of slow and fast methods is the sweep's.
struct CSweepPoint
{
    int nPicture;
    int nShift;
    int nTrial;
    int nMethod;
    int nDistortion;
};

class CSweepIndex
{
public:
    CSweepIndex(int nPictureCount, int nShiftCount, int nTrialCount, int nMethodCount, int nDistortionCount = 1);

    size_t Count() const;
    size_t SceneCount() const;
    CSweepPoint At(size_t nIndex) const;
    size_t IndexOf(const CSweepPoint& point) const;
    // The index of a scene's first registration.
    size_t SceneStart(size_t nScene) const;
    int Methods() const { return nMethods; }

private:
    int nPictures;
    int nDistortions;
    int nShifts;
    int nTrials;
    int nMethods;
};

// Whether shard nShard (1-based) of nShards runs the registrations of this scene.
inline bool InShard(size_t nScene, int nShard, int nShards)
{
    return nScene % (size_t)nShards == (size_t)(nShard - 1);
}
