#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// How far a run of counted steps has come, on one line of a terminal rewritten in place:
// "LABEL: DONE of TOTAL UNIT, RATE/s, E s elapsed, R s remaining". Silent when the stream
// is not a terminal, so that what a script reads is what it always was. Advance may be
// called from any thread.
class CProgressLine
{
public:
    // Seconds from any fixed start.
    using CClock = std::function<double()>;

    CProgressLine(FILE* pOutput, size_t nSteps, std::string strLineLabel, std::string strStepUnit);
    // bOnTerminal in place of asking the stream, fnClock in place of the steady clock: for tests.
    CProgressLine(FILE* pOutput, size_t nSteps, std::string strLineLabel, std::string strStepUnit, bool bOnTerminal,
                  CClock fnSeconds);
    // The last count, when it is not shown yet, and the line's end, when anything was shown.
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    void Advance(size_t nMore);

private:
    void Print(double dElapsed);

    FILE* pStream;
    size_t nTotal;
    std::string strLabel;
    std::string strUnit;
    bool bEnabled;
    CClock fnClock;
    double dStart;
    size_t nDone = 0;
    size_t nShown = 0;
    // The length of the line shown last, which a shorter one covers with blanks.
    size_t nShownLength = 0;
    double dLastPrint = -1;
    std::mutex mutex;
};
