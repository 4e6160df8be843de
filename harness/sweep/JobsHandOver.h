#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// cv::parallel_for_ runs its jobs on TBB's threads and waits for them inside libraries that
// ThreadSanitizer does not instrument, so it sees neither that a job starts after what the
// caller wrote nor that the caller goes on after the jobs' writes. This tells it both;
// built without ThreadSanitizer it is nothing. Jobs stay unordered among themselves, so a
// race between two jobs is still reported.
class CJobsHandOver
{
public:
    // The caller, right before the jobs start, and right after they have all ended.
    void BeforeJobs() { Release(&cStart); }
    void AfterJobs() { Acquire(&cEnd); }
    // Each job, first and last.
    void JobStarts() { Acquire(&cStart); }
    void JobEnds() { Release(&cEnd); }

private:
#if defined(__SANITIZE_THREAD__)
    static void Release(char* pToken) { __tsan_release(pToken); }
    static void Acquire(char* pToken) { __tsan_acquire(pToken); }
#else
    static void Release(char*) {}
    static void Acquire(char*) {}
#endif

    char cStart = 0;
    char cEnd = 0;
};
