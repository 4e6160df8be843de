/*
 * Decides which scenes a sweep and one of its shards register, and counts both once on
 * construction. It relies on each picture owning an equal, unbroken run of scene numbers.
 */
#include "SweepShare.h"

#include <utility>

namespace
{
// The scenes below nEnd that shard nShard of nShards holds.
size_t ShardScenesBelow(size_t nEnd, int nShard, int nShards)
{
    // For 7 scenes and 3 shards, each shard has 7 / 3 = 2, and the remainder 1 gives shard 1 a
    // third.
    const size_t nRemainder = (size_t)(nShard - 1);
    return nEnd / (size_t)nShards + (nEnd % (size_t)nShards > nRemainder ? 1 : 0);
}
}

CSweepShare::CSweepShare(const CSweepIndex& index, std::vector<bool> vecUsed, int nShardNumber, int nShardCount)
    : vecPictureUsed(std::move(vecUsed)),
      nScenesPerPicture(vecPictureUsed.empty() ? 0 : index.SceneCount() / vecPictureUsed.size()),
      nMethods(index.Methods()), nShard(nShardNumber), nShards(nShardCount)
{
    // A picture's scenes are consecutive: the picture is the index's slowest axis.
    for (size_t p = 0; p < vecPictureUsed.size(); p++)
    {
        if (!vecPictureUsed[p])
            continue;
        nSweepScenes += nScenesPerPicture;
        // The scenes below the picture's end less those below its start.
        nShardScenes += ShardScenesBelow((p + 1) * nScenesPerPicture, nShard, nShards) -
                        ShardScenesBelow(p * nScenesPerPicture, nShard, nShards);
    }
}

bool CSweepShare::SweepHasScene(size_t nScene) const
{
    // The first test avoids dividing by zero.
    return nScenesPerPicture > 0 && vecPictureUsed[nScene / nScenesPerPicture];
}

bool CSweepShare::ShardRunsScene(size_t nScene) const
{
    return InShard(nScene, nShard, nShards) && SweepHasScene(nScene);
}
