#include "HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
// Below this a buffer holds too few huge pages to be worth a split of its mapping.
const size_t kMinAdvisedBytes = (size_t)4 << 20;
}

void AdviseHugePages(void* p, size_t nBytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p == nullptr || nBytes < kMinAdvisedBytes)
        return;
    const uintptr_t nPage = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t nBegin = ((uintptr_t)p + nPage - 1) / nPage * nPage;
    const uintptr_t nEnd = ((uintptr_t)p + nBytes) / nPage * nPage;
    // Only advice: a kernel without transparent huge pages refuses it, and nothing changes.
    if (nEnd > nBegin)
        madvise((void*)nBegin, nEnd - nBegin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)nBytes;
#endif
}
