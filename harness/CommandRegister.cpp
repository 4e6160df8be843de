// regbench register: registers the user's own pictures (FIXED against each MOVING)
// with the library's one-call interface, or the frames of a video against one of them.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "CommandMessages.h"
#include "CommandOptions.h"
#include "Commands.h"
#include "ReportFile.h"
#include "RunPaths.h"
#include "register/RegisterPairs.h"
#include "register/RegisterPicture.h"
#include "register/RegisterPictures.h"
#include "register/RegisterSettings.h"
#include "register/RegisterVideo.h"
#include "register/StabilizedVideo.h"

namespace fs = std::filesystem;

namespace
{
// Upper ends of the ranges accepted by --levels, --threads and --reference. For --levels and
// --reference 0 is the lower end, and for --levels it means that the number is chosen from the
// picture size.
const int kMaxLevels = 16;
const int kMaxThreads = 1024;
const int kMaxReference = 100000000;

// --motion is checked against these names, and RunRegister turns the accepted name back into a
// motion with parseMotion. A motion added to the library is refused on the command line until it
// is listed here too.
std::vector<std::string> MotionNames()
{
    std::vector<std::string> vecNames;
    for (regcore::Motion motion : {regcore::Motion::Translation, regcore::Motion::Rigid, regcore::Motion::Similarity,
                                   regcore::Motion::Affine, regcore::Motion::Homography})
        vecNames.push_back(regcore::motionName(motion));
    return vecNames;
}

// X,Y,W,H: four whole numbers, the width and height above 0.
bool ParseRegion(const std::string& strRegion, cv::Rect& region)
{
    std::vector<std::string> vecParts;
    if (!SplitList(strRegion, vecParts) || vecParts.size() != 4)
        return false;
    int nValues[4];
    for (size_t i = 0; i < 4; i++)
    {
        // from_chars takes no terminator, so the end of the part is passed along and compared with
        // where the parsing stopped.
        const char* szEnd = vecParts[i].data() + vecParts[i].size();
        const std::from_chars_result result = std::from_chars(vecParts[i].data(), szEnd, nValues[i]);
        // The pointer test refuses trailing text: in "10px" the parsing stops at the p, short of
        // the end. A number too large for an int sets ec. The test for a leading minus is there
        // for "-0", which parses to 0 and would pass the test for values below 0.
        if (result.ec != std::errc() || result.ptr != szEnd || nValues[i] < 0 || vecParts[i][0] == '-')
            return false;
    }
    // Set before the size is judged: "1,2,0,5" returns false but leaves a rectangle of width 0 in
    // region. Text that fails earlier leaves region as it was.
    region = cv::Rect(nValues[0], nValues[1], nValues[2], nValues[3]);
    return region.width > 0 && region.height > 0;
}

// CLI11 takes an empty string as accepted and other text as the error to show. The rectangle
// parsed here is dropped; the function of --region parses the text again into the settings.
const CLI::Validator kRegion(
    [](std::string& strValue) {
        cv::Rect region;
        return ParseRegion(strValue, region) ? std::string()
                                             : "Value " + strValue + " is not X,Y,W,H in whole pixels with W, H above 0";
    },
    "");

// Both ends are accepted. At -1 the quality test is off, as a correlation cannot fall below it.
const CLI::Validator kMinQuality(
    [](std::string& strValue) {
        double dValue = 0;
        if (!ParseDecimalNumber(strValue, dValue) || dValue < -1 || dValue > 1)
            return "Value " + strValue + " is not a number from -1 to 1";
        return std::string();
    },
    "");

// Every file read and written, for CheckRunPaths.
CRunPaths PathsOf(const CRegisterSettings& settings)
{
    CRunPaths paths;
    // The label is what a message can call the path by. The first picture is FIXED, whatever
    // follows is MOVING.
    for (size_t i = 0; i < settings.vecPictures.size(); i++)
        paths.vecInputs.push_back({i == 0 ? "FIXED" : "MOVING", settings.vecPictures[i]});
    if (!settings.strVideo.empty())
        paths.vecInputs.push_back({"--video", settings.strVideo});
    if (!settings.strWeights.empty())
        paths.vecInputs.push_back({"--weights", settings.strWeights});
    // Starts at 1 because FIXED is resampled into no file. With --video there are no pictures, so
    // the loop does not run and the outputs are those of --stabilized and --csv.
    for (size_t i = 1; i < settings.vecPictures.size(); i++)
    {
        if (!settings.strWarpedDir.empty())
            paths.vecOutputs.push_back({"--warped", PictureOutputPath(settings.strWarpedDir, settings.vecPictures[i])});
        if (!settings.strOverlayDir.empty())
            paths.vecOutputs.push_back(
                {"--overlay", PictureOutputPath(settings.strOverlayDir, settings.vecPictures[i])});
    }
    if (!settings.strStabilized.empty())
        paths.vecOutputs.push_back({"--stabilized", settings.strStabilized});
    if (!settings.strCsv.empty())
        paths.vecOutputs.push_back({"--csv", settings.strCsv});
    // The directories are listed apart from the files in them, because PrepareRunPaths has to make
    // them before CheckFiles tries the files.
    if (!settings.strWarpedDir.empty())
        paths.vecDirectories.push_back({"--warped", settings.strWarpedDir});
    if (!settings.strOverlayDir.empty())
        paths.vecDirectories.push_back({"--overlay", settings.strOverlayDir});
    return paths;
}

// The outputs can be made, every MOVING picture can be opened: checked before any registration.
int CheckFiles(const CRegisterSettings& settings, const CRunPaths& paths)
{
    // The first output that cannot be made ends the run, so a wrong path is told before time is
    // spent on registrations.
    for (const CRunPath& output : paths.vecOutputs)
        if (!CanCreateReport(output.strPath))
            return RunFailure(settings.strCommand, "file " + output.strPath + " can't be opened for writing");
    // FIXED is left out: LoadFixed decodes it before the first registration anyway and reports its
    // own error. The MOVING pictures are tested for being readable files, not decoded, so a file
    // that is no picture still passes here.
    for (size_t i = 1; i < settings.vecPictures.size(); i++)
    {
        std::error_code error;
        const std::string& strMoving = settings.vecPictures[i];
        // With the error_code the lookup gives false for a path that cannot be examined, where the
        // other overload would throw. access then tests the permission to read, which
        // is_regular_file does not.
        if (!fs::is_regular_file(strMoving, error) || access(strMoving.c_str(), R_OK) != 0)
            return RunFailure(settings.strCommand, strMoving + " cannot be read as a picture");
    }
    return kExitDone;
}

// The weights of --weights or --region for the fixed picture or reference frame.
int LoadWeightsOf(const CRegisterSettings& settings, const cv::Mat& matFixed, cv::Mat& matWeights)
{
    std::string strError;
    // With neither --weights nor --region the function succeeds and leaves matWeights as the
    // caller passed it, which is empty in both RunVideo and RunPairs.
    if (!settings.strWeights.empty() && !LoadWeights(settings.strWeights, matFixed.size(), matWeights, strError))
        return RunFailure(settings.strCommand, "--weights " + settings.strWeights + " " + strError);
    // ParseRegion accepts no rectangle without area, so an empty one means that --region was not
    // given.
    if (settings.region.empty())
        return kExitDone;
    // Cutting the rectangle to the picture changes it unless it lies inside. With a picture of 640
    // x 480, the region 600,0,100,50 is cut to 600,0,40,50, differs from what was asked and is
    // refused.
    if ((settings.region & cv::Rect(cv::Point(), matFixed.size())) != settings.region)
        return UsageError(settings.strCommand, "--region: the rectangle does not lie inside FIXED (" +
                                                   std::to_string(matFixed.cols) + " x " +
                                                   std::to_string(matFixed.rows) + " pixels)");
    // This cannot overwrite the weights loaded above, because --region and --weights exclude each
    // other.
    matWeights = RegionWeights(matFixed.size(), settings.region);
    return kExitDone;
}

// FIXED and its weights.
int LoadFixed(const CRegisterSettings& settings, cv::Mat& matFixed, cv::Mat& matWeights)
{
    std::string strError;
    // Needs at least one picture; RunPairs has made sure of two before it calls. The weights come
    // last, as they are checked against the size of the decoded picture.
    const std::string& strFixed = settings.vecPictures[0];
    if (!LoadRegisterPicture(strFixed, matFixed, strError))
        return RunFailure(settings.strCommand, strFixed + " " + strError);
    return LoadWeightsOf(settings, matFixed, matWeights);
}

// The paths checked and the directories made, then the outputs can be made.
int PrepareOutputs(const CRegisterSettings& settings, const CRunPaths& paths)
{
    const int nStatus = PrepareRunPaths(settings.strCommand, paths);
    // A failure in the paths is returned as it stands, so CheckFiles works on directories that
    // have been made.
    return nStatus == kExitDone ? CheckFiles(settings, paths) : nStatus;
}

// The CSV file, whole or not at all; a failure said on standard error, which keeps standard
// output to the records.
bool WriteCsvFile(const CRegisterSettings& settings, const std::vector<CRegisterRecord>& vecRecords)
{
    // No --csv counts as success, so that the callers can join the result to their exit status
    // without asking whether a file was wanted.
    if (settings.strCsv.empty())
        return true;
    CReportFile report(settings.strCsv);
    if (report.Open())
    {
        WriteCsv(report.Stream(), vecRecords);
        if (report.Commit())
            return true;
    }
    // Reached when either Open or Commit fails. The status that RunFailure returns is dropped, as
    // the callers turn the false into their own.
    RunFailure(settings.strCommand, "file " + settings.strCsv + " can't be written");
    return false;
}

// The reference frame is read ahead of the weights because they must match its size, and both are
// ready before the frames are registered.
int RunVideo(const CRegisterSettings& settings)
{
    int nStatus = PrepareOutputs(settings, PathsOf(settings));
    if (nStatus != kExitDone)
        return nStatus;
    cv::Mat matReference;
    size_t nFrames = 0;
    std::string strError;
    // An empty strError tells a reference number outside the video from a video that cannot be
    // read. --reference 300 for a video of 250 frames is a usage error that names the 250.
    if (!ReadReferenceFrame(settings.strVideo, settings.nReference, matReference, nFrames, strError))
        return strError.empty() ? UsageError(settings.strCommand, "--reference " + std::to_string(settings.nReference) +
                                                                      ": the video has " + std::to_string(nFrames) +
                                                                      " frames")
                                : RunFailure(settings.strCommand, settings.strVideo + " " + strError);
    cv::Mat matWeights;
    nStatus = LoadWeightsOf(settings, matReference, matWeights);
    if (nStatus != kExitDone)
        return nStatus;
    std::vector<CRegisterRecord> vecRecords;
    const CVideoOutcome outcome = RegisterVideo(settings, matReference, matWeights, vecRecords);
    // Ends the run before a CSV is written, even if some records were collected.
    if (outcome.bUnreadable)
        return RunFailure(settings.strCommand, settings.strVideo + " cannot be read as a video");
    // Said but not returned: the records are still good for the CSV, and the exit status takes the
    // failure in at the end.
    if (outcome.bWriteFailed)
        RunFailure(settings.strCommand, "file " + settings.strStabilized + " can't be written");
    // Printed also when nothing failed, as in "0 of 250 frames failed".
    PrintCommandMessage(settings.strCommand,
                        std::to_string(outcome.nFailed) + " of " + std::to_string(outcome.nFrames) + " frames failed" +
                            (outcome.nFailed > 0 && !settings.strStabilized.empty() ? " (written unchanged)" : ""));
    // Written ahead of the status, so failed frames do not cost the user the CSV.
    const bool bCsvWritten = WriteCsvFile(settings, vecRecords);
    return outcome.nFailed == 0 && !outcome.bWriteFailed && bCsvWritten ? kExitDone : kExitFailed;
}

int RunPairs(const CRegisterSettings& settings)
{
    // Also catches a command line with neither pictures nor --video, which RunRegister sends here,
    // and guards the access to the first picture in LoadFixed.
    if (settings.vecPictures.size() < 2)
        return UsageError(settings.strCommand, "FIXED and at least one MOVING picture are needed");
    int nStatus = PrepareOutputs(settings, PathsOf(settings));
    cv::Mat matFixed;
    cv::Mat matWeights;
    if (nStatus == kExitDone)
        nStatus = LoadFixed(settings, matFixed, matWeights);
    if (nStatus != kExitDone)
        return nStatus;
    std::vector<CRegisterRecord> vecRecords;
    // A pair that fails does not end the run: the CSV is written from the collected records either
    // way, and the failure shows in the exit status.
    const bool bAllOk = RegisterPairs(settings, matFixed, matWeights, vecRecords);
    const bool bCsvWritten = WriteCsvFile(settings, vecRecords);
    return bAllOk && bCsvWritten ? kExitDone : kExitFailed;
}

int RunRegister(CRegisterSettings& settings)
{
    // Done here rather than while parsing, since the option stores the name as text.
    settings.options.motion = regcore::parseMotion(settings.strMotion);
    return settings.strVideo.empty() ? RunPairs(settings) : RunVideo(settings);
}

void AddRegistrationOptions(CLI::App& command, CRegisterSettings& settings)
{
    command.add_option("--motion", settings.strMotion, "The motion estimated")
        ->type_name("MOTION")
        ->check(CLI::IsMember(MotionNames()))
        ->capture_default_str();
    command
        .add_option("--levels", settings.options.pyramidLevels,
                    "Pyramid levels, coarse to fine; 0 chooses them from the size, 1 is full size only")
        ->type_name("N")
        ->transform(WholeNumber(0, kMaxLevels))
        ->capture_default_str();
    command.add_flag("--feature-start", settings.options.featureStart,
                     "Starts from a rigid motion matched by features (ORB and RANSAC)");
    command.add_flag("--photometric", settings.options.photometric,
                     "Estimates a gain and a bias between the pictures with the motion");
    // Kept so that --region can exclude it: both would fill the same weights.
    CLI::Option* pWeights =
        command
            .add_option("--weights", settings.strWeights,
                        "An 8-bit gray picture of FIXED's size: each pixel's weight, 0 leaves it out")
            ->type_name("FILE");
    // CLI11 runs the check before this function, so the result of ParseRegion needs no second look
    // here.
    command
        .add_option_function<std::string>(
            "--region", [&settings](const std::string& strRegion) { ParseRegion(strRegion, settings.region); },
            "Registers only this rectangle of FIXED, in pixels")
        ->type_name("X,Y,W,H")
        ->check(kRegion)
        ->excludes(pWeights);
    command
        .add_option("--min-quality", settings.options.minQuality,
                    "A registration whose correlation ends below Q fails (-1: no test)")
        ->type_name("Q")
        ->check(kMinQuality)
        ->capture_default_str();
}

// Judges the name alone, while parsing, before a file is touched.
const CLI::Validator kAviName([](std::string& strName) { return IsAviName(strName) ? "" : "the name must end in .avi"; },
                               "");

// --video and what goes with it; none of them goes with pictures, nor --video with the
// options of pairs (a video's frames are registered one after the other).
void AddVideoOptions(CLI::App& command, CRegisterSettings& settings, CLI::Option* pPictures)
{
    // Exclusions given by name are looked up at once, and CLI11 throws for a name the command does
    // not have. --threads, --warped and --overlay must therefore have been added already.
    CLI::Option* pVideo =
        command
            .add_option("--video", settings.strVideo,
                        "Registers every frame of this video against the reference frame, in place of pictures")
            ->excludes(pPictures)
            ->excludes("--threads")
            ->excludes("--warped")
            ->excludes("--overlay")
            // CLI11 lists the excluded options in the order of their addresses: fixed here.
            ->option_text("FILE Excludes: pictures --threads --warped --overlay");
    // Given without --video this is a parse error, so that it is not silently ignored in a run
    // over pairs.
    command.add_option("--reference", settings.nReference, "The reference frame of --video, counted from 0")
        ->type_name("N")
        ->transform(WholeNumber(0, kMaxReference))
        ->needs(pVideo)
        ->capture_default_str();
    AddOutputFileOption(command, "--stabilized", settings.strStabilized,
                        "Writes the frames of --video resampled into the reference's frame here (MJPG in .avi)")
        ->check(kAviName)
        ->needs(pVideo);
}

void AddOutputOptions(CLI::App& command, CRegisterSettings& settings)
{
    AddThreadsOption(command, settings.nThreads, kMaxThreads, "Pairs registered at a time; 0 for one per core")
        ->capture_default_str();
    command.add_flag("--json", settings.bJson, "Prints a JSON object per registration, one per line");
    AddOutputFileOption(command, "--csv", settings.strCsv, "Writes a row per registration here once all are done");
    AddOutputDirectoryOption(command, "--warped", settings.strWarpedDir,
                             "Writes each MOVING resampled into FIXED's frame here, as NAME.png (made if missing)");
    AddOutputDirectoryOption(command, "--overlay", settings.strOverlayDir,
                             "Writes FIXED (magenta) over each MOVING (green) before and after here, as NAME.png");
}
}

void AddRegisterCommand(CLI::App& app, CCommandAction& action)
{
    // The options keep references into these settings, and parsing happens after this function has
    // returned. The callback holds a share of them, which keeps them alive as long as the command.
    auto pSettings = std::make_shared<CRegisterSettings>();
    pSettings->strCommand = app.get_name() + " register";
    CLI::App* pCommand =
        app.add_subcommand("register", "Registers your pictures: FIXED against each MOVING; 1 when one fails");
    CLI::Option* pPictures =
        pCommand
            ->add_option("pictures", pSettings->vecPictures, "FIXED, then the MOVING pictures registered against it")
            ->type_name("PATH");
    AddRegistrationOptions(*pCommand, *pSettings);
    AddOutputOptions(*pCommand, *pSettings);
    // Has to follow AddOutputOptions, whose options it excludes by name.
    AddVideoOptions(*pCommand, *pSettings, pPictures);
    // Parsing only stores the work in action; the registration runs when the caller invokes it,
    // and its int is the exit status. The stored function holds its own share of the settings.
    pCommand->callback([pSettings, &action] { action = [pSettings] { return RunRegister(*pSettings); }; });
}
