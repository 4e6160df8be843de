// regbench perf: the performance test of menu choice 2, with its settings as options
// and its experiments as a CSV table.
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "CommandOptions.h"
#include "Commands.h"
#include "Console.h"
#include "CsvWriter.h"
#include "ProgressLine.h"
#include "ReportFile.h"
#include "Test.h"

namespace
{
const int kMaxExperiments = 1000000;
const double kMaxSigma = 1e6;
// The columns must keep the order in which WriteCsv adds its fields: two integers, seven values,
// the iterations and the time.
const char* const kCsvHeader =
    "pass,experiment,true_angle,true_offx,true_offy,est_angle,est_offx,est_offy,accuracy,iterations,time_s\n";

// What the parse fills in and RunPerf reads. An empty strCsv means that no table is written.
struct CPerfOptions
{
    CCommandSettings common;
    CPerformanceSettings performance;
    std::string strCsv;
};

// A standard deviation: a finite number from 0 to kMaxSigma ("nan" would pass a range check).
const CLI::Validator kSigma(
    [](std::string& strValue) {
        double dValue = 0;
        // ParseDecimalNumber comes first, so the comparisons see only finite values.
        if (!ParseDecimalNumber(strValue, dValue) || dValue < 0 || dValue > kMaxSigma)
            return "Value " + strValue + " is not a number from 0 to " + std::to_string((int)kMaxSigma);
        return std::string();
    },
    "NUMBER");

// Each number is both the pass and its Gauss-Newton steps. "both" reaches the last return; the
// option's IsMember check has already refused other words.
std::vector<int> PassesOf(const std::string& strSteps)
{
    if (strSteps == "1")
        return {1};
    if (strSteps == "2")
        return {2};
    return {1, 2};
}

// The experiments done of each pass on a line of its own, shown on a terminal.
class CPassProgress
{
public:
    // Expects a call with nDone 0 to open a pass's line, then one call per experiment, because the
    // line advances by one whatever nDone says. With nTotal 3, the calls 0, 1, 2, 3 open the line,
    // advance it three times and close it.
    void operator()(int nPass, int nDone, int nTotal)
    {
        if (nDone == 0)
            pLine = std::make_shared<CProgressLine>(stderr, (size_t)nTotal, "pass " + std::to_string(nPass),
                                                    "experiments");
        else if (pLine)
            pLine->Advance(1);
        // The pass's line ends with its last experiment.
        if (nDone == nTotal)
            pLine.reset();
    }

private:
    // Shared, since the settings hold their progress function by copy.
    std::shared_ptr<CProgressLine> pLine;
};

// %.9g gives every float and the times without losing a digit.
void WriteCsv(FILE* pCsv, const std::vector<CExperimentRecord>& vecRecords)
{
    std::fputs(kCsvHeader, pCsv);
    CCsvWriter csv;
    for (const CExperimentRecord& record : vecRecords)
    {
        csv.Field(record.nPass).Field(record.nExperiment);
        // The order here is that of the header's columns from true_angle to accuracy.
        for (double dValue : {record.fTrueAngle, record.fTrueOffsX, record.fTrueOffsY, record.fEstimatedAngle,
                              record.fEstimatedOffsX, record.fEstimatedOffsY, record.fAccuracy})
            csv.Field(CCsvWriter::NineDigits(dValue));
        csv.Field(record.nIters).Field(CCsvWriter::NineDigits(record.dTime)).WriteLine(pCsv);
    }
}

// The picture, the reports of the passes that run and the CSV.
CRunPaths PathsOf(const CPerfOptions& options)
{
    CRunPaths paths;
    paths.vecInputs.push_back({"--picture", options.common.files.strPicture});
    for (int nPass : options.performance.vecPasses)
    {
        // The reports go into the output directory, whereas the --csv name is used as given.
        // Listing both lets the path check refuse a table that would replace a report or the
        // picture.
        const char* szReport = nPass == 1 ? "stat1.txt" : "stat2.txt";
        paths.vecOutputs.push_back({"the report", options.common.files.OutputPath(szReport)});
    }
    if (!options.strCsv.empty())
        paths.vecOutputs.push_back({"--csv", options.strCsv});
    return paths;
}

// The files the run will write, tried before it spends its time; false, said, when one cannot be.
bool OutputsCanBeCreated(const CRunPaths& paths)
{
    // Stops at the first file that fails, so only that one is named.
    for (const CRunPath& output : paths.vecOutputs)
    {
        if (!CanCreateReport(output.strPath))
        {
            ConsolePrint("Error: file %s can't be opened for writing.\n", output.strPath.c_str());
            return false;
        }
    }
    return true;
}

int RunPerf(CPerfOptions& options)
{
    const CRunPaths paths = PathsOf(options);
    const int nStatus = PrepareRun(options.common, paths);
    if (nStatus != kExitDone)
        return nStatus;
    // Has to follow PrepareRun, which makes the --output directory that the reports are tried in.
    if (!OutputsCanBeCreated(paths))
        return kExitFailed;
    options.performance.fnProgress = CPassProgress();

    std::vector<CExperimentRecord> vecRecords;
    CTest test(options.common.files);
    bool bCompleted = test.RunPerformanceTest(SeedOf(options.common), options.performance, &vecRecords);
    // Two passes of 100 experiments must give 200 records. With any other number the CSV is not
    // written, so a run cut short leaves no partial table.
    const size_t nExpected = options.performance.vecPasses.size() * (size_t)options.performance.nExperiments;
    // WriteReportFile stands left of the &&, so a full set of records is written even when the
    // test returned false; the status still reports that failure.
    if (!options.strCsv.empty() && vecRecords.size() == nExpected)
        bCompleted = WriteReportFile(options.strCsv, [&vecRecords](FILE* pCsv) { WriteCsv(pCsv, vecRecords); }) &&
                     bCompleted;
    return bCompleted ? kExitDone : kExitFailed;
}
}

void AddPerfCommand(CLI::App& app, CCommandAction& action)
{
    // Shared by the callback and the action, since the parse writes into it after this function
    // has returned.
    auto pOptions = std::make_shared<CPerfOptions>();
    pOptions->common.strCommand = app.get_name() + " perf";
    CLI::App* pCommand = app.add_subcommand(
        "perf", "Registers random motions in one or two passes; statistics to stat1.txt, stat2.txt");
    AddPictureOption(*pCommand, pOptions->common.files.strPicture);
    AddSeedOption(*pCommand, pOptions->common.nSeed);
    // capture_default_str copies the variable's present value into the help, so a default has to
    // be set before this point.
    pCommand->add_option("--experiments", pOptions->performance.nExperiments, "The experiments of each pass")
        ->type_name("N")
        ->transform(WholeNumber(1, kMaxExperiments))
        ->capture_default_str();
    pCommand
        ->add_option("--sigma-angle", pOptions->performance.dSigmaAngle,
                     "The standard deviation of the angles, in degrees")
        ->type_name("DEG")
        ->check(kSigma)
        ->capture_default_str();
    pCommand
        ->add_option("--sigma-shift", pOptions->performance.dSigmaShift,
                     "The standard deviation of each offset, in pixels")
        ->type_name("PX")
        ->check(kSigma)
        ->capture_default_str();
    // Refers into *pOptions, which the callback stored below keeps alive while the app can still
    // parse.
    CPerformanceSettings& performance = pOptions->performance;
    // The function runs only when --steps is given. default_str merely sets the help's text, so
    // "both" has to agree with the passes CPerformanceSettings starts with.
    pCommand
        ->add_option_function<std::string>(
            "--steps", [&performance](const std::string& strSteps) { performance.vecPasses = PassesOf(strSteps); },
            "The passes, by their Gauss-Newton steps per outer iteration")
        ->type_name("STEPS")
        ->check(CLI::IsMember({"1", "2", "both"}))
        ->default_str("both");
    AddOutputOption(*pCommand, pOptions->common.files.strOutputDir, "stat1.txt and stat2.txt");
    AddOutputFileOption(*pCommand, "--csv", pOptions->strCsv,
                        "Writes a row per experiment and pass here once the run is done");
    AddNoWindowsOption(*pCommand, pOptions->common.bNoWindows);
    pCommand->callback([pOptions, &action] { action = [pOptions] { return RunPerf(*pOptions); }; });
}
