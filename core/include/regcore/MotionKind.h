#pragma once

#include "regcore/regcore_export.h"

// The kinds of motion the core estimates, from the fewest parameters to the most.
enum class MotionKind
{
    Translation,
    Rigid,
    Similarity,
    Affine,
    Homography
};

// The kind's lower-case name, such as "affine"; "unknown" for a value outside the enumeration.
REGCORE_EXPORT const char* MotionKindName(MotionKind kind);
// Reads a name that MotionKindName gives (exactly, lower case) into *pKind. False,
// with *pKind unchanged, for any other text or a null argument.
REGCORE_EXPORT bool ParseMotionKind(const char* szName, MotionKind* pKind);
