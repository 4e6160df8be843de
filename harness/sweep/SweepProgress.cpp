/*
 * Keeps a one-line progress display by overwriting it with a carriage return. Advance counts under
 * a lock and limits how often Print runs; the destructor prints the final state without the lock,
 * so the threads must have finished by then.
 */
#include "SweepProgress.h"

#include <unistd.h>

namespace
{
// Often enough to look alive, rarely enough to cost nothing.
const double kPrintInterval = 0.25;
}

CSweepProgress::CSweepProgress(FILE* pOutput, size_t nRegistrations, const char* szLabel)
    : pStream(pOutput), szName(szLabel), bEnabled(isatty(fileno(pOutput)) == 1), nTotal(nRegistrations),
      timeStart(std::chrono::steady_clock::now())
{
}

CSweepProgress::~CSweepProgress()
{
    if (!bEnabled || dLastPrint < 0)
        return;
    Print(std::chrono::duration<double>(std::chrono::steady_clock::now() - timeStart).count());
    std::fputc('\n', pStream);
}

void CSweepProgress::Advance(size_t nMore)
{
    if (!bEnabled)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    nDone += nMore;
    const double dElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - timeStart).count();
    // The first call and the one that reaches the total are printed regardless of the interval.
    if (dLastPrint >= 0 && dElapsed - dLastPrint < kPrintInterval && nDone < nTotal)
        return;
    Print(dElapsed);
    dLastPrint = dElapsed;
}

void CSweepProgress::Print(double dElapsed)
{
    // Assumes the average pace continues: 50 of 200 done after 10 s leaves 10 * 150 / 50 = 30 s.
    const double dRemaining = nDone == 0 ? 0 : dElapsed * (double)(nTotal - nDone) / (double)nDone;
    std::fprintf(pStream, "\r%s: %zu of %zu registrations, %.0f s elapsed, %.0f s remaining   ", szName, nDone,
                 nTotal, dElapsed, dRemaining);
    std::fflush(pStream);
}
