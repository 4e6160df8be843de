/*
 * Builds the JSON record kept beside a sweep's CSV and, before a merge, compares the shards'
 * records with the one this plan would make. The "sweep" part is compared as a whole, so whatever
 * is added to it must be the same in each shard. What may differ from shard to shard, such as
 * threads and command line, belongs in "run" or "machine". The check stops at the first shard that
 * fails and describes it in one line.
 */
#include "SweepSidecar.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <openssl/evp.h>

namespace
{
using nlohmann::json;

// The file's SHA-256 in hex; empty when it cannot be read.
std::string FileSha256(const std::string& strFile)
{
    std::ifstream file(strFile, std::ios::binary);
    // The deleter frees the context on each of the early returns below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> pContext(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!file || pContext == nullptr || EVP_DigestInit_ex(pContext.get(), EVP_sha256(), nullptr) != 1)
        return std::string();
    std::vector<char> vecBuffer(1 << 16);
    // The last read usually comes up short and fails, yet its bytes still count. A file of 100000
    // bytes is hashed as 65536 and then 34464; the next read gets 0 and ends the loop.
    while (file.read(vecBuffer.data(), (std::streamsize)vecBuffer.size()) || file.gcount() > 0)
        if (EVP_DigestUpdate(pContext.get(), vecBuffer.data(), (size_t)file.gcount()) != 1)
            return std::string();
    // A read error ends the loop as well; only the end-of-file flag shows that the whole file was
    // hashed.
    if (!file.eof())
        return std::string();
    unsigned char szDigest[EVP_MAX_MD_SIZE];
    unsigned int nLength = 0;
    if (EVP_DigestFinal_ex(pContext.get(), szDigest, &nLength) != 1)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string strHex;
    // High half of the byte first: 0xA7 becomes "a7".
    for (unsigned int i = 0; i < nLength; i++)
        strHex += std::string{kHex[szDigest[i] >> 4], kHex[szDigest[i] & 15]};
    return strHex;
}

// The arguments the program was started with, as the kernel keeps them.
json CommandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    json args = json::array();
    std::string strArg;
    // The kernel ends each argument with a zero byte, so spaces inside an argument survive and an
    // empty one is kept as "".
    while (std::getline(file, strArg, '\0'))
        args.push_back(strArg);
    return args;
}

std::string ProcessorModel()
{
    std::ifstream file("/proc/cpuinfo");
    std::string strLine;
    // The line is repeated for each logical processor, so the first will do. Some architectures
    // have no such line, and the result is then empty.
    while (std::getline(file, strLine))
        if (strLine.rfind("model name", 0) == 0 && strLine.find(':') != std::string::npos)
            return strLine.substr(strLine.find_first_not_of(" \t", strLine.find(':') + 1));
    return std::string();
}

json Machine()
{
    const long nPages = sysconf(_SC_PHYS_PAGES);
    const long nPageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell, which is recorded as 0 MB. Example: 4194304
    // pages of 4096 bytes give 4096 * 4096 / 1024 = 16384 MB.
    return {{"cores", std::thread::hardware_concurrency()},
            {"processor", ProcessorModel()},
            {"memory_mb", nPages > 0 && nPageSize > 0 ? (long long)nPages / 1024 * nPageSize / 1024 : 0}};
}

json Pictures(const CSweepSettings& settings, const CSweepPictures& pictures)
{
    json list = json::array();
    // The index i serves both the settings' paths and the loaded pictures, so the two must be in
    // the same order. At(i) is dereferenced for pictures that are not used too.
    for (int i = 0; i < pictures.Count(); i++)
    {
        const CvRect rect = pictures.Region(i);
        list.push_back({{"path", settings.vecPictures[i]},
                        {"width", pictures.At(i)->width},
                        {"height", pictures.At(i)->height},
                        {"sha256", FileSha256(settings.vecPictures[i])},
                        {"region", {rect.x, rect.y, rect.width, rect.height}},
                        {"used", pictures.Uses(i)}});
    }
    return list;
}

json Sweep(const CSweepSettings& settings, const CSweepPictures& pictures, const std::string& strVersion)
{
    // Methods() rather than the raw list, so that a run with the list left empty matches one that
    // names the same methods in the same order. Order counts in the arrays: the same shifts listed
    // differently make another sweep.
    return {{"version", strVersion},     {"seed", settings.nSeed},       {"shifts", settings.vecShifts},
            {"trials", settings.nTrials}, {"methods", settings.Methods()}, {"pictures", Pictures(settings, pictures)},
            {"distortions", settings.vecDistortions}};
}

bool ReadSidecar(const std::string& strFile, json& sidecar)
{
    std::ifstream file(strFile);
    if (!file)
        return false;
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // turns into false.
    sidecar = json::parse(file, nullptr, false);
    return !sidecar.is_discarded() && sidecar.is_object() && sidecar.contains("sweep") && sidecar.contains("run") &&
           sidecar["run"].contains("shard") && sidecar["run"].contains("shards");
}

// The first field of the sweep in which two records differ, for the error line.
std::string FirstDifference(const json& mine, const json& theirs)
{
    // The object's keys are sorted, so the field named is the first by alphabet, not the first
    // written. contains comes before the lookup because a const object must not be indexed by an
    // absent key.
    for (const auto& item : mine.items())
        if (!theirs.contains(item.key()) || theirs[item.key()] != item.value())
            return item.key();
    // Reached when every field of mine matches and theirs has extra ones.
    return "fields";
}
}

std::string SweepSidecarPath(const std::string& strCsvFile)
{
    return strCsvFile + ".json";
}

json SweepSidecar(const CSweepPlan& plan, const std::string& strVersion)
{
    const CSweepSettings& settings = plan.Settings();
    json run = {{"shard", plan.Share().Shard()},
                {"shards", plan.Share().Shards()},
                {"threads", settings.Threads()},
                {"command_line", CommandLine()}};
    // Only a merge has this field.
    if (!settings.vecMergeFiles.empty())
        run["merged_from"] = settings.vecMergeFiles;
    return {{"program", "regbench sweep"},
            {"sweep", Sweep(settings, plan.Pictures(), strVersion)},
            {"run", run},
            {"machine", Machine()}};
}

bool CheckShardSidecars(const CSweepPlan& plan, const std::string& strVersion, std::string& strError)
{
    const CSweepSettings& settings = plan.Settings();
    // Made once, before the loop, since it hashes every picture file.
    const json mine = Sweep(settings, plan.Pictures(), strVersion);
    std::set<int> setShards;
    for (const std::string& strCsv : settings.vecMergeFiles)
    {
        const std::string strFile = SweepSidecarPath(strCsv);
        json sidecar;
        // Tested first, so that a mistyped CSV name is reported as such and not as a missing
        // record.
        if (!std::ifstream(strCsv))
        {
            strError = "cannot read the shard CSV " + strCsv;
            return false;
        }
        if (!ReadSidecar(strFile, sidecar))
        {
            strError = "cannot read the shard's record " + strFile + " (every shard CSV has one beside it)";
            return false;
        }
        if (sidecar["sweep"] != mine)
        {
            strError = strFile + " records another sweep than this merge's (its " +
                       FirstDifference(mine, sidecar["sweep"]) + " differ)";
            return false;
        }
        const json& run = sidecar["run"];
        const bool bNumbers = run["shard"].is_number_integer() && run["shards"].is_number_integer();
        // The type test must come first, as get<int> throws on a value such as a string. With
        // three files each record must say 3 shards, and insert reports a shard number that an
        // earlier file already had.
        if (!bNumbers || run["shards"].get<int>() != (int)settings.vecMergeFiles.size() ||
            !setShards.insert(run["shard"].get<int>()).second)
        {
            strError = strFile + " records shard " + run["shard"].dump() + " of " + run["shards"].dump() +
                       ", not one of the " + std::to_string(settings.vecMergeFiles.size()) + " shards given once each";
            return false;
        }
    }
    return true;
}
