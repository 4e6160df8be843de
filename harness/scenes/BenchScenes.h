#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/core_c.h>

#include "TestScene.h"

// The scenes of the performance test: its random motions applied to one picture,
// made once before anything is timed.
class CBenchScenes
{
public:
    // Makes the first nCount scenes of the motions drawn with nSeed. False, with no
    // scene kept, when the picture cannot be loaded or does not hold the scene rectangle.
    bool Create(const char* szPictureFile, int64_t nSeed, int nCount);

    int Count() const { return (int)vecScenes.size(); }
    const CScene& At(int i) const { return vecScenes[i]; }

private:
    std::vector<CScene> vecScenes;
};
