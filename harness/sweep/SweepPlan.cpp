/*
 * Works the plan out in the constructor's initialiser list: settings and pictures give the index,
 * and the index with the used pictures gives the share. Members are initialised in declaration
 * order, so index must stay declared before share.
 */
#include "SweepPlan.h"

#include <vector>

namespace
{
std::vector<bool> UsedPictures(const CSweepPictures& pictures)
{
    std::vector<bool> vecUsed;
    for (int i = 0; i < pictures.Count(); i++)
        vecUsed.push_back(pictures.Uses(i));
    return vecUsed;
}

CSweepIndex IndexOf(const CSweepSettings& settings, const CSweepPictures& pictures)
{
    // Skipped pictures are counted too, so skipping one does not renumber the registrations of the
    // others.
    return CSweepIndex(pictures.Count(), (int)settings.vecShifts.size(), settings.nTrials,
                       (int)settings.Methods().size(), (int)settings.vecDistortions.size());
}
}

CSweepPlan::CSweepPlan(const CSweepSettings& sweepSettings, const CSweepPictures& sweepPictures)
    : settings(sweepSettings), pictures(sweepPictures), index(IndexOf(sweepSettings, sweepPictures)),
      share(index, UsedPictures(sweepPictures), sweepSettings.nShard, sweepSettings.nShards)
{
}
