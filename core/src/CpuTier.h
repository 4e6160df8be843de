#pragma once

// The choice of the vector kernels (see regcore/CpuTier.h), for the passes that
// dispatch on it.
#include <string>

#include "regcore/CpuTier.h"

// In rising order: each tier runs the kernels of the ones below it too.
enum class CpuTier
{
    Portable,
    Avx2,
    Avx512,
    Count
};

// The tier chosen for this process: REGCORE_CPU's or the processor's best, read once.
CpuTier ActiveTier();

// The highest tier whose instructions the processor (and its operating system) supports.
CpuTier BestSupportedTier();

// The tier that REGCORE_CPU's value szRequest (null or empty when unset) asks for on a
// processor whose best tier is best. A request that names no tier, or one above best,
// gives best and the line to print in strRefusal; otherwise strRefusal is left empty.
CpuTier ChooseTier(const char* szRequest, CpuTier best, std::string& strRefusal);

const char* TierName(CpuTier tier);
