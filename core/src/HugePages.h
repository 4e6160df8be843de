#pragma once

// Large buffers backed by huge pages where the kernel allows it (Linux's transparent
// huge pages, also in their madvise mode): a full frame's fresh buffers otherwise fault
// in 4 KB at a time on their first touch, which cost about half of a registration's
// time at 1920 x 1080. Only the paging changes, never a value.
#include <algorithm>
#include <cstddef>
#include <vector>

// Advises [p, p + nBytes) for huge pages before its first touch; ignored for buffers
// below a few megabytes and where the system has no such advice.
void AdviseHugePages(void* p, size_t nBytes);

// vec.resize(nCount), with storage that has to grow advised before it is touched.
template <class T, class TAllocator>
void ResizeAdvised(std::vector<T, TAllocator>& vec, size_t nCount)
{
    if (nCount <= vec.capacity())
    {
        vec.resize(nCount);
        return;
    }
    std::vector<T, TAllocator> vecGrown;
    vecGrown.reserve(nCount);
    AdviseHugePages(vecGrown.data(), nCount * sizeof(T));
    vecGrown.resize(nCount);
    std::copy(vec.begin(), vec.begin() + std::min(vec.size(), nCount), vecGrown.begin());
    vec.swap(vecGrown);
}
