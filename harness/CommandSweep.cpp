// regbench sweep: the registration methods side by side over pictures, shift lengths
// and trials, on every core or one shard of many, with a CSV, a table and plots.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "CommandMessages.h"
#include "CommandOptions.h"
#include "Commands.h"
#include "Console.h"
#include "MethodCatalog.h"
#include "ReportFile.h"
#include "TestScene.h"
#include "SweepCsv.h"
#include "SweepMemory.h"
#include "SweepMerge.h"
#include "SweepPlan.h"
#include "SweepPlots.h"
#include "SweepRun.h"
#include "SweepSidecar.h"
#include "SweepStagedFiles.h"
#include "SweepSummary.h"

namespace
{
// Upper ends of what --trials, --threads and --shifts accept; a shift of exactly kMaxShift still
// passes.
const int kMaxTrials = 1000000;
const int kMaxThreads = 4096;
const double kMaxShift = 10000;
// --csv - writes the CSV to standard output, and the console's lines go to standard error.
const char* const kStandardOutput = "-";

// The settings with the command's name, which the messages start from. AddSweepCommand makes one,
// the options fill it while parsing, and RunSweepCommand works on the same object.
struct CSweepOptions
{
    std::string strCommand;
    CSweepSettings settings;
};

// Tests the text and drops the numbers; the function of --shard parses it again into the settings.
// By the rule in the message 3/8 is accepted, 0/8 and 9/8 are not.
const CLI::Validator kShard(
    [](std::string& strShard) {
        int nShard = 0;
        int nShards = 0;
        return ParseShard(strShard, nShard, nShards) ? std::string() : strShard + " is not K/N with 1 <= K <= N";
    },
    "");

// Parsed into a CSweepRegion rather than a plain rectangle because the word centre is accepted
// too. The rectangle that comes of it is asked for picture by picture, see ReportSkippedPictures.
const CLI::Validator kRegion(
    [](std::string& strRegion) {
        CSweepRegion region;
        return ParseRegion(strRegion, region) ? std::string()
                                              : strRegion + " is neither X,Y,W,H (W, H >= 1) nor centre";
    },
    "");

// The elements of the lists given to a list option, each time it was given, in order.
std::vector<std::string> ElementsOf(const std::vector<std::string>& vecLists, const std::string& strOption,
                                    const std::string& strWhat)
{
    std::vector<std::string> vecAll;
    for (const std::string& strList : vecLists)
    {
        // Tested ahead of SplitList to give an empty list a message of its own. The exceptions are
        // CLI11's, so it reports them as errors of the option named.
        if (strList.empty())
            throw CLI::ValidationError(strOption, "the " + strWhat + " list is empty");
        std::vector<std::string> vecElements;
        // "1,,2" is refused here rather than read as two elements.
        if (!SplitList(strList, vecElements))
            throw CLI::ValidationError(strOption,
                                       "the " + strWhat + " list '" + strList + "' has an empty element");
        // Lists are appended, not replaced: --shifts 1,2 --shifts 5 gives 1, 2, 5. Repeated
        // elements are kept.
        vecAll.insert(vecAll.end(), vecElements.begin(), vecElements.end());
    }
    return vecAll;
}

// Lengths from 0 to kMaxShift pixels.
std::vector<float> ShiftsOf(const std::vector<std::string>& vecLists)
{
    std::vector<float> vecShifts;
    for (const std::string& strShift : ElementsOf(vecLists, "--shifts", "shift"))
    {
        double dShift = 0;
        // The range is tested on the double, before the value is narrowed to float. Both 0 and
        // 10000 are accepted, 10000.5 is not.
        if (!ParseDecimalNumber(strShift, dShift) || dShift < 0 || dShift > kMaxShift)
            throw CLI::ValidationError("--shifts", "shift " + strShift + " is not a length from 0 to " +
                                                       std::to_string((int)kMaxShift) + " px");
        vecShifts.push_back((float)dShift);
    }
    return vecShifts;
}

// The default shift list as it is given on the command line.
std::string JoinedShifts(const std::vector<float>& vecShifts)
{
    std::string strJoined;
    for (float fShift : vecShifts)
    {
        // %g writes at most six significant digits and no trailing zeros, so 32 characters are
        // ample. The shifts 0.5, 1 and 10 become "0.5,1,10", which ShiftsOf can read back.
        char szShift[32];
        std::snprintf(szShift, sizeof szShift, "%g", fShift);
        strJoined += (strJoined.empty() ? "" : ",") + std::string(szShift);
    }
    return strJoined;
}

// Says which pictures are damaged, which too small for the scene rectangle and which
// without texture in it; false when none is left.
bool ReportSkippedPictures(const CSweepOptions& options, CSweepPictures& pictures)
{
    // The region has to be set first, since the texture is measured inside it.
    pictures.SetRegion(options.settings.region);
    pictures.SkipUntextured();
    bool bAnyLeft = false;
    for (int i = 0; i < pictures.Count(); i++)
    {
        const CvRect rect = pictures.Region(i);
        // Damage alone does not rule a picture out; whether it is used is decided by its size and
        // texture below.
        if (pictures.IsDamaged(i))
            PrintCommandMessage(options.strCommand,
                                options.settings.vecPictures[i] + " is damaged; it is used as far as it decodes");
        // Not a reason to stop the loop: the remaining pictures still need their messages.
        bAnyLeft = bAnyLeft || pictures.Uses(i);
        // Asking for HoldsScene here keeps a picture that is too small from being told off for its
        // texture as well. The share is a fraction, so 0.034 is printed as 3.4%.
        if (pictures.HoldsScene(i) && !pictures.Uses(i))
            PrintCommandMessage(options.strCommand,
                                cv::format("%s has too little texture in the region (%d, %d, %d, %d): %.1f%% of its "
                                           "pixels with a gradient above %g, fewer than %g%%; skipped",
                                           options.settings.vecPictures[i].c_str(), rect.x, rect.y, rect.width,
                                           rect.height, pictures.TexturedShare(i) * 100.0, kTexturedGradient,
                                           kMinTexturedShare * 100.0));
        // The picture's own size is printed beside the rectangle, so the user can see by how much
        // it falls short.
        if (!pictures.HoldsScene(i))
            PrintCommandMessage(options.strCommand,
                                cv::format("%s (%d x %d) cannot hold the region (%d, %d, %d, %d); skipped",
                                           options.settings.vecPictures[i].c_str(), pictures.At(i)->width,
                                           pictures.At(i)->height, rect.x, rect.y, rect.width, rect.height));
    }
    return bAnyLeft;
}

// The name has three cases: empty for no CSV, "-" for standard output, anything else for a file.
// This function and WritesCsvFile tell them apart for the rest of the code.
bool CsvToStandardOutput(const CSweepSettings& settings)
{
    return settings.strCsvFile == kStandardOutput;
}

bool WritesCsvFile(const CSweepSettings& settings)
{
    return !settings.strCsvFile.empty() && !CsvToStandardOutput(settings);
}

// Where the console's lines go: standard error when the CSV takes standard output.
FILE* Console(const CSweepSettings& settings)
{
    return CsvToStandardOutput(settings) ? stderr : stdout;
}

// The CSV as it is written, row by row: into a report file that appears whole when
// closed, onto standard output, or nowhere. Beside a file goes the sweep's record.
class CCsvOutput
{
public:
    // The report gets an empty name when no file is to be written; Open and Close then leave it
    // alone. The settings are kept by reference and must outlive this object.
    explicit CCsvOutput(const CSweepSettings& sweepSettings)
        : settings(sweepSettings), report(WritesCsvFile(sweepSettings) ? sweepSettings.strCsvFile : "")
    {
    }

    // False, said, when the file cannot be made.
    bool Open()
    {
        // The report is opened for a real file alone. Open has to come before the first row,
        // because Stream hands out the report's stream and the header belongs above the rows.
        if (WritesCsvFile(settings) && !report.Open())
        {
            ConsolePrint("Error: file %s can't be opened for writing.\n", settings.strCsvFile.c_str());
            return false;
        }
        if (Stream() != NULL)
            std::fprintf(Stream(), "%s\n", kSweepCsvHeader);
        return true;
    }

    // NULL means that no CSV was asked for; whoever writes a row tests for it first.
    FILE* Stream() const
    {
        if (settings.strCsvFile.empty())
            return NULL;
        return CsvToStandardOutput(settings) ? stdout : report.Stream();
    }

    // The file put in place and its record beside it; false, said, when one cannot be written.
    bool Close(const CSweepPlan& plan)
    {
        // Without a file there is nothing to commit and no record. For standard output the flush
        // pushes out what is still buffered, so that a full disk or a closed pipe shows here, and
        // ferror catches errors from earlier rows.
        if (!WritesCsvFile(settings))
            return Stream() == NULL || (std::fflush(stdout) == 0 && !std::ferror(stdout));
        // The record below is reached after a successful commit, so a CSV that could not be put in
        // place gets no new record beside it.
        if (!report.Commit())
        {
            ConsolePrint("Error: file %s can't be written.\n", settings.strCsvFile.c_str());
            return false;
        }
        // The version goes into the record here and is handed to CheckShardSidecars when shards
        // are merged.
        const std::string strSidecar = SweepSidecar(plan, REGBENCH_VERSION).dump(2) + "\n";
        return WriteReportFile(SweepSidecarPath(settings.strCsvFile),
                               [&](FILE* pFile) { std::fputs(strSidecar.c_str(), pFile); });
    }

private:
    // Refers to the plan's settings in both RegisterRows and MergeRows, where the plan outlives
    // the output.
    const CSweepSettings& settings;
    CReportFile report;
};

// Registers the shard's rows, each written as it comes; false, said, when the CSV cannot be written.
bool RegisterRows(const CSweepPlan& plan, CSweepSummary& summary)
{
    const CSweepSettings& settings = plan.Settings();
    CCsvOutput csv(settings);
    // Opened before the registrations start, so that a file that cannot be made costs no computing
    // time.
    if (!csv.Open())
        return false;
    std::fprintf(Console(settings), "Sweep: %zu registrations (shard %d of %d) on %d threads.\n",
                 plan.Share().ShardRegistrations(), plan.Share().Shard(), plan.Share().Shards(), settings.Threads());
    // Without the flush a redirected console could hold this line back until long after the sweep
    // has begun.
    std::fflush(Console(settings));
    // Each row goes to the summary and, if there is one, to the CSV. The function takes no lock of
    // its own, so it relies on being called for one row at a time.
    RunSweep(plan, [&](const CSweepRow& row) {
        summary.Add(row);
        if (csv.Stream() != NULL)
            std::fprintf(csv.Stream(), "%s\n", FormatSweepRow(settings, row).c_str());
    });
    // The result of the whole function is that of closing, as a write error may show up no earlier
    // than there.
    return csv.Close(plan);
}

// Reads the rows from the shards' CSVs; false, said, when they do not make the sweep
// or the CSV cannot be written.
bool MergeRows(const std::string& strCommand, const CSweepPlan& plan, CSweepSummary& summary)
{
    const CSweepSettings& settings = plan.Settings();
    std::string strError;
    // Comes before the output is opened, so shards whose records do not fit the plan are refused
    // without starting a CSV.
    if (!CheckShardSidecars(plan, REGBENCH_VERSION, strError))
    {
        RunFailure(strCommand, strError);
        return false;
    }
    CCsvOutput csv(settings);
    if (!csv.Open())
        return false;
    size_t nMerged = 0;
    // The shard's line is written as it was read, while the parsed row feeds the summary.
    // Formatting the row anew, as RegisterRows does, could give text that differs from the
    // shard's.
    const auto fnRow = [&](const CMergedRow& merged) {
        summary.Add(merged.row);
        nMerged++;
        if (csv.Stream() != NULL)
            std::fprintf(csv.Stream(), "%s\n", merged.strLine.c_str());
    };
    // The CSV file, not yet in place, goes with the run when the shards do not make the sweep.
    if (!MergeSweepShards(plan, fnRow, strError))
    {
        RunFailure(strCommand, strError);
        return false;
    }
    // Printed after the merge has succeeded, when nMerged holds the final count.
    std::fprintf(Console(settings), "Sweep: %zu registrations merged from %zu shard CSVs.\n", nMerged,
                 settings.vecMergeFiles.size());
    return csv.Close(plan);
}

// The pictures and shard CSVs read, the CSV and the plot directory's files written.
CRunPaths PathsOf(const CSweepOptions& options)
{
    const CSweepSettings& settings = options.settings;
    CRunPaths paths;
    for (const std::string& strPicture : settings.vecPictures)
        paths.vecInputs.push_back({"--picture", strPicture});
    for (const std::string& strMerge : settings.vecMergeFiles)
        paths.vecInputs.push_back({"--merge", strMerge});
    // A CSV on standard output has no path to check, and no record either.
    if (WritesCsvFile(settings))
    {
        paths.vecOutputs.push_back({"--csv", settings.strCsvFile});
        paths.vecOutputs.push_back({"the CSV's record", SweepSidecarPath(settings.strCsvFile)});
    }
    // An empty directory name means no plots. The return comes here because the plot files are the
    // last entries.
    if (settings.strPlotDir.empty())
        return paths;
    // The fixed names of the plot files are joined to the directory, so that they are checked like
    // the CSV. The directory itself is made later, by PreparePlotDirectory in PrepareSweep.
    for (const char* szFile : kSweepPlotDirectoryFiles)
        paths.vecOutputs.push_back({"the plot file", (std::filesystem::path(settings.strPlotDir) / szFile).string()});
    return paths;
}

// What the options cannot check while parsing; kExitDone when the sweep may start.
int PrepareSweep(CSweepOptions& options, CSweepPictures& pictures)
{
    CSweepSettings& settings = options.settings;
    // An empty string means that the settings agree with each other; otherwise it is the message
    // for the user.
    const std::string strProblem = settings.Check();
    if (!strProblem.empty())
        return UsageError(options.strCommand, strProblem);
    // Comes before the pictures are decoded, as it needs nothing but their names.
    const int nStatus = PrepareRunPaths(options.strCommand, PathsOf(options));
    if (nStatus != kExitDone)
        return nStatus;
    std::string strError;
    if (!pictures.Load(settings.vecPictures, strError))
        return UsageError(options.strCommand, "--picture: " + strError);
    // One usable picture is enough to go on; those skipped have been named by then.
    if (!ReportSkippedPictures(options, pictures))
        return RunFailure(options.strCommand, "no picture holds the region with texture in it");
    // Before the registrations spend their time.
    if (WritesCsvFile(settings) &&
        (!CanCreateReport(settings.strCsvFile) || !FileDirectoryTakesNewFiles(settings.strCsvFile)))
        return RunFailure(options.strCommand, "cannot write " + settings.strCsvFile);
    // The record is written last, in CCsvOutput::Close. Tested like the CSV itself, its path
    // cannot come up as unwritable for the first time after hours of registrations.
    if (WritesCsvFile(settings) && (!CanCreateReport(SweepSidecarPath(settings.strCsvFile)) ||
                                    !FileDirectoryTakesNewFiles(SweepSidecarPath(settings.strCsvFile))))
        return RunFailure(options.strCommand, "cannot write " + SweepSidecarPath(settings.strCsvFile));
    // Last of the steps, so that a run refused for another reason does not get as far as the plot
    // directory.
    if (!settings.strPlotDir.empty() && !PreparePlotDirectory(settings.strPlotDir, strError))
        return RunFailure(options.strCommand, strError);
    return kExitDone;
}

// Fewer threads when every core's registration would not fit the memory limit, said in one line.
void CapThreadsByMemory(CSweepSettings& settings, const CSweepPictures& pictures)
{
    // A limit of 0 stands for none given, and the default is taken. --memory-limit starts at 1, so
    // the user cannot enter the 0.
    const int64_t nLimitMb = settings.nMemoryLimitMb > 0 ? settings.nMemoryLimitMb : DefaultMemoryLimitMb();
    const int nThreads = ThreadsWithinMemory(pictures, settings.Threads(), nLimitMb);
    // The thread count is lowered, never raised, and nothing is said when it stays. If 16 threads
    // are set and 6 fit, the run goes on with 6.
    if (nThreads >= settings.Threads())
        return;
    std::fprintf(Console(settings),
                 "Sweep: %d threads rather than %d, to stay within the memory limit of %lld MB (about %.0f MB "
                 "at the peak; --memory-limit).\n",
                 nThreads, settings.Threads(), (long long)nLimitMb, EstimatedPeakMb(pictures, nThreads));
    // Set after the message, which still needs the old number from Threads().
    settings.nThreads = nThreads;
}

int RunSweepCommand(CSweepOptions& options)
{
    CSweepPictures pictures;
    const int nStatus = PrepareSweep(options, pictures);
    if (nStatus != kExitDone)
        return nStatus;
    // A merge registers nothing, so its thread count does not matter.
    if (options.settings.vecMergeFiles.empty())
        CapThreadsByMemory(options.settings, pictures);
    // Built after the threads are capped, and from here on the settings are read through the plan,
    // so that the rows, the summary and the console lines go by the same values.
    const CSweepPlan plan(options.settings, pictures);
    const CSweepSettings& settings = plan.Settings();
    CSweepSummary summary(settings);
    // Either way the summary is filled row by row and the CSV is closed on success, so what
    // follows need not know where the rows came from.
    const bool bCollected = settings.vecMergeFiles.empty() ? RegisterRows(plan, summary)
                                                           : MergeRows(options.strCommand, plan, summary);
    // The reason has been printed by then. No table is shown for rows that could not be saved or
    // merged.
    if (!bCollected)
        return kExitFailed;
    summary.Print(Console(settings));
    std::fflush(Console(settings));
    std::string strError;
    // The CSV is in place by now, so plots that fail change the exit status but do not cost the
    // results.
    if (!settings.strPlotDir.empty() && !WriteSweepPlots(summary, settings.strPlotDir, strError))
        return RunFailure(options.strCommand, strError);
    return kExitDone;
}
}

void AddSweepCommand(CLI::App& app, CCommandAction& action)
{
    // The option functions below refer to settings inside this object and run after this function
    // has returned. The callback's share keeps it alive until then.
    auto pOptions = std::make_shared<CSweepOptions>();
    pOptions->strCommand = app.get_name() + " sweep";
    CSweepSettings& settings = pOptions->settings;
    CLI::App* pCommand = app.add_subcommand(
        "sweep", "Compares the methods on motions of growing size; a CSV, a table and plots");
    AddPicturesOption(*pCommand, settings.vecPictures);
    // The lists are split here rather than by CLI11, which drops empty elements and
    // takes the next argument as the list when the list holds nothing but commas.
    // Given more than once, a list option takes every list.
    pCommand
        ->add_option_function<std::vector<std::string>>(
            "--shifts",
            [&settings](const std::vector<std::string>& vecLists) { settings.vecShifts = ShiftsOf(vecLists); },
            "Shift lengths in px; a motion also turns by up to half its length in degrees")
        ->type_name("LIST")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->default_str(JoinedShifts(settings.vecShifts));
    pCommand->add_option("--trials", settings.nTrials, "Motions per picture and shift length")
        ->type_name("N")
        ->transform(WholeNumber(1, kMaxTrials))
        ->capture_default_str();
    AddSeedOption(*pCommand, settings.nSeed, "Seeds the motions; the same seed gives the same motions");
    // The names are split here and not looked up, so an unknown method does not fail in this
    // function.
    pCommand
        ->add_option_function<std::vector<std::string>>(
            "--methods",
            [&settings](const std::vector<std::string>& vecLists) {
                settings.vecMethods = ElementsOf(vecLists, "--methods", "method");
            },
            "Methods to compare, out of " + JoinedMethodNames(",") + " (default: all)")
        ->type_name("LIST")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // A comma separates distortions to compare and does not combine them: gain=1.2,noise=5 gives
    // two elements, each swept on its own.
    pCommand
        ->add_option_function<std::vector<std::string>>(
            "--distort",
            [&settings](const std::vector<std::string>& vecLists) {
                settings.vecDistortions = ElementsOf(vecLists, "--distort", "distortion");
            },
            "What happens to I2, each compared: none, gain=G, bias=B, noise=S, blur=S, jpeg=Q, occlude=F "
            "(default: none)")
        ->type_name("LIST")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    AddThreadsOption(*pCommand, settings.nThreads, kMaxThreads,
                     "Registrations at a time, at most one per core (default 0: one per core)");
    // The range starts at 1, which leaves 0 free to mean the default in CapThreadsByMemory.
    pCommand
        ->add_option("--memory-limit", settings.nMemoryLimitMb,
                     "Runs fewer threads when their estimated peak memory would exceed this (default: half the "
                     "machine's)")
        ->type_name("MB")
        ->transform(WholeNumber(1, (uint64_t)1 << 40));
    pCommand
        ->add_option_function<std::string>(
            "--region",
            [&settings](const std::string& strRegion) { ParseRegion(strRegion, settings.region); },
            "The region the motions turn about and the error is measured on: X,Y,W,H in px, or centre "
            "(default: 100,50,150,150)")
        ->type_name("RECT")
        ->check(kRegion);
    // default_str sets what the help shows, not the values; those come from the settings. 1/1 is
    // the whole sweep as one slice.
    CLI::Option* pShard =
        pCommand
            ->add_option_function<std::string>(
                "--shard",
                [&settings](const std::string& strShard) { ParseShard(strShard, settings.nShard, settings.nShards); },
                "Runs the K-th of N interleaved slices of the sweep's scenes, e.g. one per machine")
            ->type_name("K/N")
            ->check(kShard)
            ->default_str("1/1");
    // Each --merge takes a single file, so that an argument after it is not swallowed as another
    // shard. It excludes --shard because a merge puts the whole sweep together, not a slice of it.
    pCommand
        ->add_option("--merge", settings.vecMergeFiles,
                     "Takes the rows from a shard's CSV instead of registering; once per shard")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->excludes(pShard);
    AddOutputFileOption(*pCommand, "--csv", settings.strCsvFile,
                        "Writes one row per registration to this file, and the sweep's record to FILE.json; - for "
                        "standard output");
    AddOutputDirectoryOption(*pCommand, "--plot", settings.strPlotDir,
                             "Draws success rate, error and time against shift here, made if missing");
    // Parsing stores the sweep in action without running it. The stored function has its own share
    // of the options, and its result is the exit status.
    pCommand->callback([pOptions, &action] { action = [pOptions] { return RunSweepCommand(*pOptions); }; });
}
