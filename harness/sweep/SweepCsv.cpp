#include "SweepCsv.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>


#include "SweepMotion.h"
#include "SweepRun.h"

const char* const kSweepCsvHeader = "picture,shift,trial,method,true_angle,true_offx,true_offy,est_angle,est_offx,"
                                    "est_offy,error,success,iterations,time_s";

namespace
{
const int kFieldCount = 14;

std::string FormatFloat(float fValue)
{
    char szBuffer[32];
    const std::to_chars_result result = std::to_chars(szBuffer, szBuffer + sizeof szBuffer, fValue);
    return std::string(szBuffer, result.ptr);
}

// Quoted, with doubled quotes, when the text holds a separator, a quote or a line end.
std::string CsvField(const std::string& strText)
{
    if (strText.find_first_of(",\"\r\n") == std::string::npos)
        return strText;
    std::string strQuoted = "\"";
    for (char c : strText)
        strQuoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return strQuoted + "\"";
}

// Splits CSV text into records of fields; a quoted field may hold separators and line ends.
bool SplitCsv(const std::string& strText, std::vector<std::vector<std::string>>& vecRecords,
              std::vector<std::string>& vecLines)
{
    std::vector<std::string> vecFields(1);
    size_t nLineStart = 0;
    bool bQuoted = false;
    for (size_t i = 0; i < strText.size(); i++)
    {
        const char c = strText[i];
        if (bQuoted && c == '"' && i + 1 < strText.size() && strText[i + 1] == '"')
            vecFields.back() += strText[++i];
        else if (c == '"')
            bQuoted = !bQuoted;
        else if (bQuoted || (c != ',' && c != '\n'))
            vecFields.back() += c;
        else if (c == ',')
            vecFields.emplace_back();
        else
        {
            vecRecords.push_back(vecFields);
            vecLines.push_back(strText.substr(nLineStart, i - nLineStart));
            vecFields.assign(1, std::string());
            nLineStart = i + 1;
        }
    }
    return !bQuoted && nLineStart == strText.size();
}

template <typename T> bool ParseNumber(const std::string& strField, T& value)
{
    const char* szEnd = strField.data() + strField.size();
    const std::from_chars_result result = std::from_chars(strField.data(), szEnd, value);
    return !strField.empty() && result.ec == std::errc() && result.ptr == szEnd;
}

bool ParseSeconds(const std::string& strField, double& dSeconds)
{
    char* szEnd = NULL;
    errno = 0;
    dSeconds = std::strtod(strField.c_str(), &szEnd);
    return !strField.empty() && errno == 0 && *szEnd == '\0';
}

template <typename T> int Position(const std::vector<T>& vecValues, const T& value)
{
    const auto it = std::find(vecValues.begin(), vecValues.end(), value);
    return it == vecValues.end() ? -1 : (int)(it - vecValues.begin());
}

bool SameMotion(const CMotion& a, const CMotion& b)
{
    return a.fRotAngle == b.fRotAngle && a.fOffsX == b.fOffsX && a.fOffsY == b.fOffsY;
}

// One record of a shard's CSV as a row of this sweep; false when it is not one.
bool ParseRecord(const CSweepSettings& settings, const std::vector<std::string>& vecFields, CSweepRow& row)
{
    if ((int)vecFields.size() != kFieldCount)
        return false;
    float fShift = 0;
    int nSuccess = 0;
    CSweepPoint& point = row.point;
    point.nPicture = Position(settings.vecPictures, vecFields[0]);
    point.nMethod = Position(settings.Methods(), vecFields[3]);
    if (point.nPicture < 0 || point.nMethod < 0 || !ParseNumber(vecFields[1], fShift) ||
        !ParseNumber(vecFields[2], point.nTrial) || point.nTrial < 0 || point.nTrial >= settings.nTrials)
        return false;
    point.nShift = Position(settings.vecShifts, fShift);
    if (point.nShift < 0)
        return false;
    row.nIterations = -1;
    if (!ParseNumber(vecFields[4], row.motionTrue.fRotAngle) || !ParseNumber(vecFields[5], row.motionTrue.fOffsX) ||
        !ParseNumber(vecFields[6], row.motionTrue.fOffsY) || !ParseNumber(vecFields[7], row.motionEstimate.fRotAngle) ||
        !ParseNumber(vecFields[8], row.motionEstimate.fOffsX) ||
        !ParseNumber(vecFields[9], row.motionEstimate.fOffsY) || !ParseNumber(vecFields[10], row.fError) ||
        !ParseNumber(vecFields[11], nSuccess) || nSuccess < 0 || nSuccess > 1 ||
        (!vecFields[12].empty() && !ParseNumber(vecFields[12], row.nIterations)) ||
        !ParseSeconds(vecFields[13], row.dSeconds))
        return false;
    row.bSuccess = nSuccess == 1;
    // A shard of another seed has other motions.
    return SameMotion(row.motionTrue, SweepMotion(settings.nSeed, fShift, point.nTrial));
}

bool ReadFile(const std::string& strFile, std::string& strText)
{
    std::ifstream file(strFile, std::ios::binary);
    std::ostringstream stream;
    stream << file.rdbuf();
    strText = stream.str();
    return file.good() || file.eof();
}

bool ReadShard(const std::string& strFile, const CSweepSettings& settings, const CSweepIndex& index,
               std::vector<CMergedRow>& vecMerged, std::string& strError)
{
    std::string strText;
    std::vector<std::vector<std::string>> vecRecords;
    std::vector<std::string> vecLines;
    if (!ReadFile(strFile, strText) || strText.empty())
    {
        strError = "cannot read the shard CSV " + strFile;
        return false;
    }
    if (!SplitCsv(strText, vecRecords, vecLines) || vecLines[0] != kSweepCsvHeader)
    {
        strError = strFile + " is not a sweep CSV";
        return false;
    }
    for (size_t i = 1; i < vecRecords.size(); i++)
    {
        CMergedRow merged;
        if (!ParseRecord(settings, vecRecords[i], merged.row))
        {
            strError = strFile + ", line " + std::to_string(i + 1) + ": not a row of this sweep";
            return false;
        }
        merged.row.nIndex = index.IndexOf(merged.row.point);
        merged.strLine = vecLines[i];
        vecMerged.push_back(std::move(merged));
    }
    return true;
}
}

std::string FormatSweepRow(const CSweepSettings& settings, const CSweepRow& row)
{
    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.6f", row.dSeconds);
    const std::string strFields[kFieldCount] = {
        CsvField(settings.vecPictures[row.point.nPicture]),
        FormatFloat(settings.vecShifts[row.point.nShift]),
        std::to_string(row.point.nTrial),
        settings.Methods()[row.point.nMethod],
        FormatFloat(row.motionTrue.fRotAngle),
        FormatFloat(row.motionTrue.fOffsX),
        FormatFloat(row.motionTrue.fOffsY),
        FormatFloat(row.motionEstimate.fRotAngle),
        FormatFloat(row.motionEstimate.fOffsX),
        FormatFloat(row.motionEstimate.fOffsY),
        FormatFloat(row.fError),
        row.bSuccess ? "1" : "0",
        row.nIterations < 0 ? "" : std::to_string(row.nIterations),
        szSeconds,
    };
    std::string strLine = strFields[0];
    for (int i = 1; i < kFieldCount; i++)
        strLine += "," + strFields[i];
    return strLine;
}

void WriteSweepCsv(FILE* pCsv, const CSweepSettings& settings, const std::vector<CSweepRow>& vecRows)
{
    std::fprintf(pCsv, "%s\n", kSweepCsvHeader);
    for (const CSweepRow& row : vecRows)
        std::fprintf(pCsv, "%s\n", FormatSweepRow(settings, row).c_str());
}

void WriteMergedCsv(FILE* pCsv, const std::vector<CMergedRow>& vecMerged)
{
    std::fprintf(pCsv, "%s\n", kSweepCsvHeader);
    for (const CMergedRow& merged : vecMerged)
        std::fprintf(pCsv, "%s\n", merged.strLine.c_str());
}

bool ReadSweepShards(const CSweepSettings& settings, const CSweepPictures& pictures,
                     std::vector<CMergedRow>& vecMerged, std::string& strError)
{
    const CSweepIndex index(pictures.Count(), (int)settings.vecShifts.size(), settings.nTrials,
                            (int)settings.Methods().size());
    vecMerged.clear();
    for (const std::string& strFile : settings.vecMergeFiles)
        if (!ReadShard(strFile, settings, index, vecMerged, strError))
            return false;
    std::sort(vecMerged.begin(), vecMerged.end(),
              [](const CMergedRow& a, const CMergedRow& b) { return a.row.nIndex < b.row.nIndex; });

    CSweepSettings whole = settings;
    whole.nShard = 1;
    whole.nShards = 1;
    const std::vector<size_t> vecExpected = SweepShardIndices(whole, pictures);
    for (size_t i = 1; i < vecMerged.size(); i++)
        if (vecMerged[i].row.nIndex == vecMerged[i - 1].row.nIndex)
        {
            strError = "a registration is in the shard CSVs twice: " + vecMerged[i].strLine;
            return false;
        }
    const bool bComplete =
        std::equal(vecMerged.begin(), vecMerged.end(), vecExpected.begin(), vecExpected.end(),
                   [](const CMergedRow& merged, size_t nIndex) { return merged.row.nIndex == nIndex; });
    if (!bComplete)
    {
        strError = "the shard CSVs hold " + std::to_string(vecMerged.size()) + " registrations, the sweep has " +
                   std::to_string(vecExpected.size());
        return false;
    }
    return true;
}
