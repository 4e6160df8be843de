// The names of the motion kinds and the factory of their models.
#include "regcore/MotionModels.h"

#include <cstring>

namespace
{
struct CKindName
{
    MotionKind kind;
    const char* szName;
};

// Both lookups search this one table, so a name from MotionKindName parses back to the same kind.
// A kind without a row comes out as "unknown", which ParseMotionKind rejects.
const CKindName kKindNames[] = {{MotionKind::Translation, "translation"},
                                {MotionKind::Rigid, "rigid"},
                                {MotionKind::Similarity, "similarity"},
                                {MotionKind::Affine, "affine"},
                                {MotionKind::Homography, "homography"}};
}

const char* MotionKindName(MotionKind kind)
{
    for (const CKindName& entry : kKindNames)
        if (entry.kind == kind)
            return entry.szName;
    return "unknown";
}

// The match is exact and case-sensitive: "rigid" parses, "Rigid" does not. *pKind is written only
// on success, so a default the caller put there survives a failed parse.
bool ParseMotionKind(const char* szName, MotionKind* pKind)
{
    if (szName == nullptr || pKind == nullptr)
        return false;
    for (const CKindName& entry : kKindNames)
    {
        if (std::strcmp(entry.szName, szName) == 0)
        {
            *pKind = entry.kind;
            return true;
        }
    }
    return false;
}

std::unique_ptr<CScalableModel> CreateMotionModel(MotionKind kind)
{
    switch (kind)
    {
    case MotionKind::Translation:
        return std::unique_ptr<CScalableModel>(new CPixelMappingModelTranslation);
    case MotionKind::Rigid:
        return std::unique_ptr<CScalableModel>(new CPixelMappingModel3DOF);
    case MotionKind::Similarity:
        return std::unique_ptr<CScalableModel>(new CPixelMappingModelSimilarity);
    case MotionKind::Affine:
        return std::unique_ptr<CScalableModel>(new CPixelMappingModelAffine);
    case MotionKind::Homography:
        return std::unique_ptr<CScalableModel>(new CPixelMappingModelHomography);
    }
    // Reached only by a value that matches no case, such as an integer cast to MotionKind; callers
    // have to test for null before using the model.
    return nullptr;
}
