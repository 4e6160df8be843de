#include "SweepMerge.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "SweepCsv.h"
#include "SweepCsvRecord.h"
#include "SweepRun.h"

namespace
{
bool ReadFile(const std::string& strFile, std::string& strText)
{
    std::ifstream file(strFile, std::ios::binary);
    std::ostringstream stream;
    stream << file.rdbuf();
    strText = stream.str();
    return file.good() || file.eof();
}

bool ReadShard(const std::string& strFile, const CSweepRecordReader& reader, const CSweepIndex& index,
               std::vector<CMergedRow>& vecMerged, std::string& strError)
{
    std::string strText;
    std::vector<CSweepCsvRecord> vecRecords;
    if (!ReadFile(strFile, strText) || strText.empty())
    {
        strError = "cannot read the shard CSV " + strFile;
        return false;
    }
    if (!SplitSweepCsv(strText, vecRecords) || vecRecords[0].strText != kSweepCsvHeader)
    {
        strError = strFile + (vecRecords.empty() || vecRecords[0].strText != kSweepCsvHeaderWithoutEnd
                                  ? " is not a sweep CSV"
                                  : " is a sweep CSV of an older program, without the end column; run its shard again");
        return false;
    }
    for (size_t i = 1; i < vecRecords.size(); i++)
    {
        CMergedRow merged;
        const std::string strProblem = reader.Parse(vecRecords[i].vecFields, merged.row);
        if (!strProblem.empty())
        {
            strError = strFile + ", line " + std::to_string(vecRecords[i].nLine) + ": " + strProblem;
            return false;
        }
        merged.row.nIndex = index.IndexOf(merged.row.point);
        merged.strLine = vecRecords[i].strText;
        vecMerged.push_back(std::move(merged));
    }
    return true;
}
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
                            (int)settings.Methods().size(), (int)settings.vecDistortions.size());
    const CSweepRecordReader reader(settings);
    vecMerged.clear();
    for (const std::string& strFile : settings.vecMergeFiles)
        if (!ReadShard(strFile, reader, index, vecMerged, strError))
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
