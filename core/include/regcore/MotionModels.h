#pragma once

#include "regcore/regcore_export.h"

#include <memory>

#include "regcore/MotionKind.h"
#include "regcore/PixelMappingModel3DOF.h"
#include "regcore/PixelMappingModelAffine.h"
#include "regcore/PixelMappingModelHomography.h"
#include "regcore/PixelMappingModelSimilarity.h"
#include "regcore/PixelMappingModelTranslation.h"

// A new model of the kind at the identity warp: CPixelMappingModel3DOF for Rigid.
// Null for a value outside the enumeration.
REGCORE_EXPORT std::unique_ptr<CScalableModel> CreateMotionModel(MotionKind kind);
