// regbench sweep: the registration methods side by side over pictures, shift lengths
// and trials, on every core or one shard of many, with a CSV, a table and plots.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Commands.h"
#include "MethodCatalog.h"
#include "ReportFile.h"
#include "TestScene.h"
#include "SweepCsv.h"
#include "SweepMerge.h"
#include "SweepPlots.h"
#include "SweepRun.h"
#include "SweepStagedFiles.h"
#include "SweepSummary.h"

namespace
{
const int kMaxTrials = 1000000;
const int kMaxThreads = 4096;
const double kMaxShift = 10000;

struct CSweepOptions
{
    std::string strCommand;
    CSweepSettings settings;
    std::string strShard = "1/1";
};

// One element of the shift list: a length from 0 to kMaxShift pixels. CLI11 hands an
// empty list over as one empty element.
const CLI::Validator kShift(
    [](std::string& strValue) {
        if (strValue.empty())
            return std::string("the shift list is empty");
        char* szEnd = NULL;
        const double dValue = std::strtod(strValue.c_str(), &szEnd);
        if (*szEnd != '\0' || !std::isfinite(dValue) || dValue < 0 || dValue > kMaxShift)
            return "shift " + strValue + " is not a length from 0 to " + std::to_string((int)kMaxShift) + " px";
        return std::string();
    },
    "PX");

// A whole number that fits 64 bits: CLI11 would wrap a negative one around and clamp
// one too large.
const CLI::Validator kSeed(
    [](std::string& strValue) {
        uint64_t nSeed = 0;
        const char* szEnd = strValue.data() + strValue.size();
        const std::from_chars_result result = std::from_chars(strValue.data(), szEnd, nSeed);
        if (strValue.empty() || result.ec != std::errc() || result.ptr != szEnd)
            return "Value " + strValue + " is not a whole number from 0 to " +
                   std::to_string(std::numeric_limits<uint64_t>::max());
        return std::string();
    },
    "");

std::string JoinedMethodNames()
{
    std::string strJoined;
    for (const std::string& strName : MethodNames())
        strJoined += (strJoined.empty() ? "" : ",") + strName;
    return strJoined;
}

// One line on standard error; the status of a run that could not be done.
int Failed(const CSweepOptions& options, const std::string& strMessage)
{
    std::fprintf(stderr, "%s: %s\n", options.strCommand.c_str(), strMessage.c_str());
    return kExitFailed;
}

// Says which pictures are damaged and which too small for the scene rectangle; false
// when none is left.
bool ReportSkippedPictures(const CSweepOptions& options, const CSweepPictures& pictures)
{
    const CvRect rect = SceneRect();
    bool bAnyLeft = false;
    for (int i = 0; i < pictures.Count(); i++)
    {
        if (pictures.IsDamaged(i))
            std::fprintf(stderr, "%s: %s is damaged; it is used as far as it decodes\n", options.strCommand.c_str(),
                         options.settings.vecPictures[i].c_str());
        bAnyLeft = bAnyLeft || pictures.HoldsScene(i);
        if (!pictures.HoldsScene(i))
            std::fprintf(stderr, "%s: %s (%d x %d) cannot hold the scene rectangle (%d, %d, %d, %d); skipped\n",
                         options.strCommand.c_str(), options.settings.vecPictures[i].c_str(), pictures.At(i)->width,
                         pictures.At(i)->height, rect.x, rect.y, rect.width, rect.height);
    }
    return bAnyLeft;
}

// Registers the shard's rows; false, said, when the CSV cannot be written.
bool RegisterRows(const CSweepSettings& settings, const CSweepPictures& pictures, CSweepSummary& summary)
{
    std::printf("Sweep: %zu registrations (shard %d of %d) on %d threads.\n",
                SweepShardIndices(settings, pictures).size(), settings.nShard, settings.nShards,
                settings.nThreads == 0 ? cv::getNumberOfCPUs() : settings.nThreads);
    std::fflush(stdout);
    const std::vector<CSweepRow> vecRows = RunSweep(settings, pictures);
    for (const CSweepRow& row : vecRows)
        summary.Add(row);
    return settings.strCsvFile.empty() ||
           WriteReportFile(settings.strCsvFile, [&](FILE* pCsv) { WriteSweepCsv(pCsv, settings, vecRows); });
}

// Reads the rows from the shards' CSVs; false, said, when they do not make the sweep
// or the CSV cannot be written.
bool MergeRows(const CSweepOptions& options, const CSweepPictures& pictures, CSweepSummary& summary)
{
    const CSweepSettings& settings = options.settings;
    std::vector<CMergedRow> vecMerged;
    std::string strError;
    if (!ReadSweepShards(settings, pictures, vecMerged, strError))
    {
        Failed(options, strError);
        return false;
    }
    std::printf("Sweep: %zu registrations merged from %zu shard CSVs.\n", vecMerged.size(),
                settings.vecMergeFiles.size());
    for (const CMergedRow& merged : vecMerged)
        summary.Add(merged.row);
    return settings.strCsvFile.empty() ||
           WriteReportFile(settings.strCsvFile, [&](FILE* pCsv) { WriteMergedCsv(pCsv, vecMerged); });
}

// What the options cannot check while parsing; kExitDone when the sweep may start.
int PrepareSweep(CSweepOptions& options, CSweepPictures& pictures)
{
    CSweepSettings& settings = options.settings;
    if (!ParseShard(options.strShard, settings.nShard, settings.nShards))
        return UsageError(options.strCommand, "--shard: " + options.strShard + " is not K/N with 1 <= K <= N");
    const std::string strProblem = settings.Check();
    if (!strProblem.empty())
        return UsageError(options.strCommand, strProblem);
    std::string strError;
    if (!pictures.Load(settings.vecPictures, strError))
        return UsageError(options.strCommand, "--picture: " + strError);
    if (!ReportSkippedPictures(options, pictures))
        return Failed(options, "no picture holds the scene rectangle");
    // Before the registrations spend their time.
    if (!settings.strCsvFile.empty() &&
        (!CanCreateReport(settings.strCsvFile) || !FileDirectoryTakesNewFiles(settings.strCsvFile)))
        return Failed(options, "cannot write " + settings.strCsvFile);
    if (!settings.strPlotDir.empty() && !PreparePlotDirectory(settings.strPlotDir, strError))
        return Failed(options, strError);
    return kExitDone;
}

int RunSweepCommand(CSweepOptions& options)
{
    CSweepPictures pictures;
    const int nStatus = PrepareSweep(options, pictures);
    if (nStatus != kExitDone)
        return nStatus;
    const CSweepSettings& settings = options.settings;
    CSweepSummary summary(settings);
    const bool bCollected = settings.vecMergeFiles.empty() ? RegisterRows(settings, pictures, summary)
                                                           : MergeRows(options, pictures, summary);
    if (!bCollected)
        return kExitFailed;
    summary.Print(stdout);
    std::fflush(stdout);
    std::string strError;
    if (!settings.strPlotDir.empty() && !WriteSweepPlots(summary, settings.strPlotDir, strError))
        return Failed(options, strError);
    return kExitDone;
}
}

void AddSweepCommand(CLI::App& app, CCommandAction& action)
{
    auto pOptions = std::make_shared<CSweepOptions>();
    pOptions->strCommand = app.get_name() + " sweep";
    CSweepSettings& settings = pOptions->settings;
    CLI::App* pCommand = app.add_subcommand(
        "sweep", "Compares the methods on motions of growing size; a CSV, a table and plots");
    pCommand->add_option("--picture", settings.vecPictures, "A picture the scenes are made from; repeat the option for more")
        ->type_name("PATH")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->capture_default_str();
    pCommand
        ->add_option("--shifts", settings.vecShifts,
                     "Shift lengths in px; a motion also turns by up to half its length in degrees")
        ->type_name("LIST")
        ->delimiter(',')
        ->check(kShift)
        ->capture_default_str();
    pCommand->add_option("--trials", settings.nTrials, "Motions per picture and shift length")
        ->type_name("N")
        ->check(CLI::Range(1, kMaxTrials))
        ->capture_default_str();
    pCommand->add_option("--seed", settings.nSeed, "Seeds the motions; the same seed gives the same motions")
        ->type_name("N")
        ->check(kSeed)
        ->capture_default_str();
    pCommand
        ->add_option("--methods", settings.vecMethods, "Methods to compare, out of " + JoinedMethodNames() +
                                                           " (default: all)")
        ->type_name("LIST")
        ->delimiter(',');
    pCommand->add_option("--threads", settings.nThreads, "Registrations at a time (default 0: one per core)")
        ->type_name("N")
        ->check(CLI::Range(0, kMaxThreads));
    CLI::Option* pShard =
        pCommand
            ->add_option("--shard", pOptions->strShard,
                         "Runs the K-th of N interleaved slices of the sweep, e.g. one per machine")
            ->type_name("K/N")
            ->capture_default_str();
    pCommand
        ->add_option("--merge", settings.vecMergeFiles,
                     "Takes the rows from a shard's CSV instead of registering; once per shard")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->excludes(pShard);
    pCommand->add_option("--csv", settings.strCsvFile, "Writes one row per registration to this file")
        ->type_name("FILE");
    pCommand
        ->add_option("--plot", settings.strPlotDir,
                     "Draws success rate, error and time against shift here, made if missing")
        ->type_name("DIR");
    pCommand->callback([pOptions, &action] { action = [pOptions] { return RunSweepCommand(*pOptions); }; });
}
