/*
 * Resolves the defaults of a sweep's settings, checks that they can run, and parses the texts for
 * a shard and a region. Check tests one rule after another and returns the first problem as a line
 * of text, so later rules may count on earlier ones. Both parsers write their outputs only once
 * the whole text has passed, so a false result leaves the caller's values as they were.
 */
#include "SweepSettings.h"

#include <algorithm>
#include <cmath>
#include <charconv>

#include <opencv2/core/utility.hpp>

#include "MethodCatalog.h"
#include "SweepDistortion.h"

namespace
{
// Sorts its own copy, so the caller's order stays; equal values become neighbours, which
// adjacent_find detects.
template <typename T> bool HasRepeats(std::vector<T> vecValues)
{
    std::sort(vecValues.begin(), vecValues.end());
    return std::adjacent_find(vecValues.begin(), vecValues.end()) != vecValues.end();
}

std::string JoinNames(const std::vector<std::string>& vecNames)
{
    std::string strJoined;
    for (const std::string& strName : vecNames)
        strJoined += (strJoined.empty() ? "" : ", ") + strName;
    return strJoined;
}
}

const std::vector<std::string>& CSweepSettings::Methods() const
{
    return vecMethods.empty() ? MethodNames() : vecMethods;
}

int CSweepSettings::Threads() const
{
    const int nCores = cv::getNumberOfCPUs();
    // On 8 cores, 0 gives 8, 16 gives 8 and 3 gives 3. A negative count would come through min
    // unchanged; Check refuses it.
    return nThreads == 0 ? nCores : std::min(nThreads, nCores);
}

std::string CSweepSettings::Check() const
{
    if (vecPictures.empty())
        return "no picture given";
    // A repeat would be the same registrations twice: its rows could not be told apart.
    if (HasRepeats(vecPictures))
        return "a picture is listed twice";
    if (vecShifts.empty())
        return "the shift list is empty";
    if (HasRepeats(vecShifts))
        return "a shift is listed twice";
    // The finite test is needed beside the sign test, since NaN < 0 is false and infinity is not
    // negative.
    for (float fShift : vecShifts)
        if (!std::isfinite(fShift) || fShift < 0)
            return "a shift must be a length of 0 pixels or more";
    if (nTrials < 1)
        return "--trials must be 1 or more";
    for (const std::string& strMethod : vecMethods)
        if (std::find(MethodNames().begin(), MethodNames().end(), strMethod) == MethodNames().end())
            return "unknown method '" + strMethod + "' (known: " + JoinNames(MethodNames()) + ")";
    if (HasRepeats(Methods()))
        return "a method is listed twice";
    if (vecDistortions.empty())
        return "the distortion list is empty";
    for (const std::string& strDistortion : vecDistortions)
    {
        // Only the problem text matters here; the parsed distortion is dropped.
        CSweepDistortion distortion;
        const std::string strProblem = ParseDistortion(strDistortion, distortion);
        if (!strProblem.empty())
            return strProblem;
    }
    if (HasRepeats(vecDistortions))
        return "a distortion is listed twice";
    if (nThreads < 0)
        return "--threads must be 0 (every core) or more";
    if (nShards < 1 || nShard < 1 || nShard > nShards)
        return "the shard must be K/N with 1 <= K <= N";
    return "";
}

bool ParseShard(const std::string& strShard, int& nShard, int& nShards)
{
    const char* szEnd = strShard.data() + strShard.size();
    int nK = 0;
    int nN = 0;
    const std::from_chars_result resultK = std::from_chars(strShard.data(), szEnd, nK);
    // "2/5" stops at the slash, while "2" stops at szEnd and is refused before the character is
    // looked at.
    if (resultK.ec != std::errc() || resultK.ptr == szEnd || *resultK.ptr != '/')
        return false;
    const std::from_chars_result resultN = std::from_chars(resultK.ptr + 1, szEnd, nN);
    // The second number must use up the text: "2/5x" stops short of szEnd. A number too large for
    // an int sets ec.
    if (resultN.ec != std::errc() || resultN.ptr != szEnd || nN < 1 || nK < 1 || nK > nN)
        return false;
    nShard = nK;
    nShards = nN;
    return true;
}

bool ParseRegion(const std::string& strRegion, CSweepRegion& region)
{
    if (strRegion == "centre" || strRegion == "center")
    {
        // Starting from a fresh region puts the rectangle back to its defaults, whatever the
        // caller's held.
        region = CSweepRegion();
        region.bCentre = true;
        return true;
    }
    int nValues[4] = {0, 0, 0, 0};
    const char* szAt = strRegion.data();
    const char* szEnd = strRegion.data() + strRegion.size();
    for (int i = 0; i < 4; i++)
    {
        const std::from_chars_result result = std::from_chars(szAt, szEnd, nValues[i]);
        const char cExpected = i < 3 ? ',' : '\0';
        // X and Y may be 0, W and H must be 1 or more. The first three numbers need a comma after
        // them and the last must end the text, so "10,20,30" and "10,20,30,40," both fail.
        if (result.ec != std::errc() || nValues[i] < (i < 2 ? 0 : 1) || szAt == result.ptr ||
            (cExpected == ',' ? result.ptr == szEnd || *result.ptr != ',' : result.ptr != szEnd))
            return false;
        szAt = result.ptr + 1;
    }
    region = CSweepRegion();
    region.nX = nValues[0];
    region.nY = nValues[1];
    region.nWidth = nValues[2];
    region.nHeight = nValues[3];
    return true;
}
