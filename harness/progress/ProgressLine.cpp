/*
 * Counts finished steps and redraws one terminal line with the count, rate and estimated remaining
 * time. Advance adds to the count under the mutex and calls Print at most about four times a
 * second, apart from the first call and those at or past the total. The destructor shows a count
 * still pending and ends the line, so it must run after the last Advance has returned. When
 * disabled, nothing is counted or printed.
 */
#include "ProgressLine.h"

#include <unistd.h>

#include <chrono>
#include <utility>

namespace
{
// Often enough to look alive, rarely enough to cost nothing.
const double kPrintInterval = 0.25;

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}

CProgressLine::CProgressLine(FILE* pOutput, size_t nSteps, std::string strLineLabel, std::string strStepUnit)
    : CProgressLine(pOutput, nSteps, std::move(strLineLabel), std::move(strStepUnit), isatty(fileno(pOutput)) == 1,
                    SteadySeconds)
{
}

// dStart calls fnClock, so fnClock must stay declared before it in the class: members are
// initialised in declaration order.
CProgressLine::CProgressLine(FILE* pOutput, size_t nSteps, std::string strLineLabel, std::string strStepUnit,
                             bool bOnTerminal, CClock fnSeconds)
    : pStream(pOutput), nTotal(nSteps), strLabel(std::move(strLineLabel)), strUnit(std::move(strStepUnit)),
      bEnabled(bOnTerminal), fnClock(std::move(fnSeconds)), dStart(bOnTerminal ? fnClock() : 0)
{
}

CProgressLine::~CProgressLine()
{
    // A negative dLastPrint means that no line was ever printed, so there is none to end.
    if (!bEnabled || dLastPrint < 0)
        return;
    if (nShown != nDone)
        Print(fnClock() - dStart);
    std::fputc('\n', pStream);
    std::fflush(pStream);
}

void CProgressLine::Advance(size_t nMore)
{
    if (!bEnabled)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    nDone += nMore;
    const double dElapsed = fnClock() - dStart;
    // The steps are already added, so a skipped print loses nothing: after a print at 1.00 s, a
    // call at 1.20 s returns here and the next line includes its steps.
    if (dLastPrint >= 0 && dElapsed - dLastPrint < kPrintInterval && nDone < nTotal)
        return;
    Print(dElapsed);
    dLastPrint = dElapsed;
}

void CProgressLine::Print(double dElapsed)
{
    // A total stated too low (a video's frame count) leaves nothing remaining, not an underflow.
    const size_t nLeft = nDone < nTotal ? nTotal - nDone : 0;
    // Assumes the average pace so far continues: 20 of 100 steps in 5 s leave 5 * 80 / 20 = 20 s.
    const double dRemaining = nDone == 0 ? 0 : dElapsed * (double)nLeft / (double)nDone;
    char szTimes[96];
    std::snprintf(szTimes, sizeof szTimes, "%.0f s elapsed, %.0f s remaining", dElapsed, dRemaining);
    char szRate[48] = "-";
    if (dElapsed > 0)
        std::snprintf(szRate, sizeof szRate, "%.1f", (double)nDone / dElapsed);
    std::string strLine = strLabel + ": " + std::to_string(nDone) + " of " + std::to_string(nTotal) + " " + strUnit +
                          ", " + szRate + "/s, " + szTimes;
    // Measured before padding; otherwise the blanks would count as text and the line would never
    // get shorter again.
    const size_t nLength = strLine.size();
    // Blanks over the rest of a longer line shown before.
    if (nLength < nShownLength)
        strLine.append(nShownLength - nLength, ' ');
    std::fprintf(pStream, "\r%s", strLine.c_str());
    std::fflush(pStream);
    nShown = nDone;
    nShownLength = nLength;
}
