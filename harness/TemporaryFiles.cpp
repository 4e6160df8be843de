#include "TemporaryFiles.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
// The program writes one report at a time; a few slots spare.
const int kSlots = 8;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

enum ESlotState
{
    kFree,
    kClaimed,
    kArmed
};

// A slot is armed before the file is made from the name in it, so that no moment
// exists where the file is there and the handler does not know it; unlinking a
// name whose file is not (yet, or any longer) there does no harm.
struct CSlot
{
    std::atomic<int> nState{kFree};
    char szPath[PATH_MAX];
};

CSlot g_slots[kSlots];

static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler reads the slots' states");

// Only async-signal-safe calls: unlink, sigaction and raise.
void RemoveTemporaryFilesAndEnd(int nSignal)
{
    for (CSlot& slot : g_slots)
        if (slot.nState.load() == kArmed)
            unlink(slot.szPath);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(nSignal, &action, NULL);
    raise(nSignal);
}

void InstallHandlers()
{
    for (int nSignal : kSignals)
    {
        struct sigaction previous;
        if (sigaction(nSignal, NULL, &previous) != 0 || previous.sa_handler != SIG_DFL)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTemporaryFilesAndEnd;
        sigfillset(&action.sa_mask);
        sigaction(nSignal, &action, NULL);
    }
}

CSlot* ClaimSlot()
{
    for (CSlot& slot : g_slots)
    {
        int nExpected = kFree;
        if (slot.nState.compare_exchange_strong(nExpected, kClaimed))
            return &slot;
    }
    return NULL;
}
}

int CreateTemporaryFile(const std::string& strTemplate, std::string& strPath)
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    if (strTemplate.size() >= PATH_MAX)
        return -1;
    CSlot* pSlot = ClaimSlot();
    if (pSlot == NULL)
        return -1;
    std::memcpy(pSlot->szPath, strTemplate.c_str(), strTemplate.size() + 1);
    pSlot->nState.store(kArmed);
    const int nFd = mkstemp(pSlot->szPath);
    if (nFd < 0)
    {
        pSlot->nState.store(kFree);
        return -1;
    }
    strPath = pSlot->szPath;
    return nFd;
}

void ForgetTemporaryFile(const std::string& strPath)
{
    for (CSlot& slot : g_slots)
    {
        if (slot.nState.load() == kArmed && strPath == slot.szPath)
        {
            slot.nState.store(kFree);
            return;
        }
    }
}
