// Which of the vector kernels run: the processor's features, read once, and REGCORE_CPU.
#include "CpuTier.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Indexed by the CpuTier value, so the order must follow the enumerators; the assert checks only
// the count.
const char* const kTierNames[] = {"portable", "avx2", "avx512"};
static_assert(sizeof(kTierNames) / sizeof(kTierNames[0]) == (size_t)CpuTier::Count, "one name per tier");

// Indexed by the best tier; each entry names that tier and those below it.
const char* const kTierLists[] = {"portable", "portable avx2", "portable avx2 avx512"};
static_assert(sizeof(kTierLists) / sizeof(kTierLists[0]) == (size_t)CpuTier::Count, "one list per best tier");

// The tier named szName, Count for none.
CpuTier TierNamed(const char* szName)
{
    for (int i = 0; i < (int)CpuTier::Count; i++)
    {
        if (std::strcmp(szName, kTierNames[i]) == 0)
            return (CpuTier)i;
    }
    return CpuTier::Count;
}

CpuTier ChooseFromEnvironment()
{
    std::string strRefusal;
    const CpuTier tier = ChooseTier(std::getenv("REGCORE_CPU"), BestSupportedTier(), strRefusal);
    // A refusal is only a warning: the tier returned with it can run here.
    if (!strRefusal.empty())
        std::fprintf(stderr, "%s\n", strRefusal.c_str());
    return tier;
}
}

CpuTier BestSupportedTier()
{
    // GCC's checks include the operating system's support of the AVX and AVX-512 state.
    __builtin_cpu_init();
    // The avx2 tier needs FMA as well; a processor with only one of the two gets portable.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        return CpuTier::Portable;
    // One missing AVX-512 extension is enough to fall back to avx2.
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512dq") || !__builtin_cpu_supports("avx512vl") ||
        !__builtin_cpu_supports("avx512vbmi"))
        return CpuTier::Avx2;
    return CpuTier::Avx512;
}

CpuTier ChooseTier(const char* szRequest, CpuTier best, std::string& strRefusal)
{
    strRefusal.clear();
    if (szRequest == NULL || *szRequest == '\0')
        return best;
    const CpuTier requested = TierNamed(szRequest);
    // Relies on the enumerators ascending from portable to avx512. With best Avx2, "portable" is
    // granted, while "avx512" is refused and yields Avx2.
    if (requested != CpuTier::Count && requested <= best)
        return requested;
    const char* szWhy = requested == CpuTier::Count ? "names no tier (portable, avx2, avx512)"
                                                    : "asks for a tier this processor lacks";
    strRefusal = std::string("regcore: REGCORE_CPU=") + szRequest + " " + szWhy + "; running " + TierName(best) +
                 " (available: " + kTierLists[(int)best] + ")";
    return best;
}

const char* TierName(CpuTier tier)
{
    return kTierNames[(int)tier];
}

CpuTier ActiveTier()
{
    // Initialised by the first call, even when threads race to it, so a refusal is printed at most
    // once and later changes to the environment have no effect.
    static const CpuTier tier = ChooseFromEnvironment();
    return tier;
}

const char* regcore::activeCpuTier()
{
    return TierName(ActiveTier());
}

const char* regcore::availableCpuTiers()
{
    // Asks the processor, not the active choice, so a request for a lower tier does not shorten
    // the list.
    return kTierLists[(int)BestSupportedTier()];
}
