#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The region that ConfMap selects and the motions turn about: a rectangle given in
// pixels (by default the scene rectangle of the other modes), or for bCentre one of the
// scene rectangle's share of the default picture (150 / 320 of the width, 150 / 240 of
// the height) in the middle of each picture.
struct CSweepRegion
{
    bool bCentre = false;
    int nX = 100;
    int nY = 50;
    int nWidth = 150;
    int nHeight = 150;
};

// Parses "centre" or "X,Y,W,H" (whole numbers, W and H at least 1); false for anything else.
bool ParseRegion(const std::string& strRegion, CSweepRegion& region);

// What one sweep runs: every picture, shift, trial and method, or one interleaved
// slice (shard) of them.
struct CSweepSettings
{
    std::vector<std::string> vecPictures = {"Koala.jpg"};
    // Lengths of the shifts in pixels; the angle of a motion is drawn within +-(shift / 2) degrees.
    std::vector<float> vecShifts = {2, 4, 6, 8, 10, 12, 15, 20, 25, 30};
    int nTrials = 40;
    uint64_t nSeed = 1;
    std::vector<std::string> vecMethods;
    CSweepRegion region;
    // What happens to I2 (SweepDistortion.h), each an axis of the sweep as the shifts are.
    std::vector<std::string> vecDistortions = {"none"};
    // 0: every core; more than the cores are not run.
    int nThreads = 0;
    // The estimated peak memory that the threads must stay within, in MB; 0: half the machine's.
    int64_t nMemoryLimitMb = 0;
    // This run's slice K of N, 1 <= K <= N.
    int nShard = 1;
    int nShards = 1;
    std::string strCsvFile;
    std::string strPlotDir;
    // Shard CSVs to merge instead of running registrations.
    std::vector<std::string> vecMergeFiles;

    // An empty method list means all of them.
    const std::vector<std::string>& Methods() const;
    // The registrations run at a time: one per core for 0, and never more than the
    // cores, since each keeps one busy and OpenCV's pool starts no more.
    int Threads() const;
    // Empty when the settings can run, else one line saying what is wrong.
    std::string Check() const;
};

// Parses "K/N"; false for anything else, including K outside 1..N.
bool ParseShard(const std::string& strShard, int& nShard, int& nShards);
