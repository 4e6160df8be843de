#pragma once

#include "SweepIndex.h"
#include "SweepPictures.h"
#include "SweepSettings.h"
#include "SweepShare.h"

// One sweep as it is run or merged, worked out once: its settings, its pictures, the
// index of its registrations and the share of them that it registers. The runner, the
// merge and the command read it; none works it out again.
class CSweepPlan
{
public:
    // The pictures are loaded, their region set and the untextured ones skipped; they
    // must outlive the plan.
    CSweepPlan(const CSweepSettings& sweepSettings, const CSweepPictures& sweepPictures);

    const CSweepSettings& Settings() const { return settings; }
    const CSweepPictures& Pictures() const { return pictures; }
    const CSweepIndex& Index() const { return index; }
    const CSweepShare& Share() const { return share; }

private:
    CSweepSettings settings;
    const CSweepPictures& pictures;
    CSweepIndex index;
    CSweepShare share;
};
