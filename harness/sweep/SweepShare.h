#pragma once

#include <cstddef>
#include <vector>

#include "SweepIndex.h"

// Which scenes of a sweep's index are registered: those of the pictures the sweep uses,
// and of them the shard's (InShard), each with all of its methods. Counted once.
class CSweepShare
{
public:
    // vecUsed: per picture, whether the sweep registers its scenes.
    CSweepShare(const CSweepIndex& index, std::vector<bool> vecUsed, int nShardNumber, int nShardCount);

    // A scene of a picture the sweep uses, whichever shard runs it.
    bool SweepHasScene(size_t nScene) const;
    // A scene of the sweep that this shard runs.
    bool ShardRunsScene(size_t nScene) const;
    size_t SweepRegistrations() const { return nSweepScenes * (size_t)nMethods; }
    size_t ShardRegistrations() const { return nShardScenes * (size_t)nMethods; }
    int Shard() const { return nShard; }
    int Shards() const { return nShards; }

private:
    std::vector<bool> vecPictureUsed;
    size_t nScenesPerPicture;
    int nMethods;
    int nShard;
    int nShards;
    size_t nSweepScenes = 0;
    size_t nShardScenes = 0;
};
