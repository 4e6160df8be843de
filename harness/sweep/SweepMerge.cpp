#include "SweepMerge.h"

#include <fstream>
#include <memory>

#include "SweepCsv.h"
#include "SweepCsvRecord.h"
#include "SweepPlan.h"

namespace
{
// One shard CSV read a record at a time: a quoted field may run over line ends.
class CShardReader
{
public:
    CShardReader(const std::string& strShardFile, const CSweepRecordReader& recordReader, const CSweepIndex& sweepIndex)
        : strFile(strShardFile), file(strShardFile, std::ios::binary), reader(recordReader), index(sweepIndex)
    {
    }

    // The header; false, with one line in strError, when the file is not a sweep CSV of this program.
    bool Open(std::string& strError)
    {
        CSweepCsvRecord record;
        if (!file || !NextRecord(record, strError))
        {
            strError = strError.empty() ? "cannot read the shard CSV " + strFile : strError;
            return false;
        }
        if (record.strText == kSweepCsvHeader)
            return true;
        strError = strFile + (record.strText == kSweepCsvHeaderWithoutEnd
                                  ? " is a sweep CSV of an older program, without the end column; run its shard again"
                                  : " is not a sweep CSV");
        return false;
    }

    // The next row into merged; false at the end of the file, or with strError set for a
    // row that is malformed, not of this sweep or not after the one before it.
    bool Next(CMergedRow& merged, std::string& strError)
    {
        CSweepCsvRecord record;
        if (!NextRecord(record, strError))
            return false;
        const std::string strProblem = reader.Parse(record.vecFields, merged.row);
        if (strProblem.empty() && bAny && index.IndexOf(merged.row.point) <= nLastIndex)
        {
            strError = strFile + ", line " + std::to_string(record.nLine) + ": not after the row before it " +
                       "(a sweep CSV is in the sweep's order, every registration once)";
            return false;
        }
        if (!strProblem.empty())
        {
            strError = strFile + ", line " + std::to_string(record.nLine) + ": " + strProblem;
            return false;
        }
        merged.row.nIndex = index.IndexOf(merged.row.point);
        merged.strLine = record.strText;
        nLastIndex = merged.row.nIndex;
        bAny = true;
        return true;
    }

private:
    // The lines of one record, each with its line end; false at the end of the file, or
    // with strError set for a quote left open or a last line without its line end.
    bool NextRecord(CSweepCsvRecord& record, std::string& strError)
    {
        std::string strText;
        std::string strLine;
        const size_t nFirstLine = nLine + 1;
        while (std::getline(file, strLine))
        {
            nLine++;
            if (file.eof())
            {
                strError = strFile + " is not a sweep CSV";
                return false;
            }
            strText += strLine + "\n";
            std::vector<CSweepCsvRecord> vecRecords;
            if (SplitSweepCsv(strText, vecRecords) && vecRecords.size() == 1)
            {
                record = std::move(vecRecords[0]);
                record.nLine = nFirstLine;
                return true;
            }
        }
        if (!strText.empty() || file.bad())
            strError = strFile + " is not a sweep CSV";
        return false;
    }

    std::string strFile;
    std::ifstream file;
    const CSweepRecordReader& reader;
    const CSweepIndex& index;
    size_t nLine = 0;
    size_t nLastIndex = 0;
    bool bAny = false;
};

// The registrations that the whole sweep holds, one after another in index order.
class CExpectedIndices
{
public:
    explicit CExpectedIndices(const CSweepPlan& sweepPlan) : plan(sweepPlan) { Settle(); }

    bool Done() const { return nScene >= plan.Index().SceneCount(); }
    size_t Current() const { return plan.Index().SceneStart(nScene) + (size_t)nMethod; }
    void Advance()
    {
        if (++nMethod < plan.Index().Methods())
            return;
        nMethod = 0;
        nScene++;
        Settle();
    }

private:
    void Settle()
    {
        while (!Done() && !plan.Share().SweepHasScene(nScene))
            nScene++;
    }

    const CSweepPlan& plan;
    size_t nScene = 0;
    int nMethod = 0;
};
}

bool MergeSweepShards(const CSweepPlan& plan, const std::function<void(const CMergedRow&)>& fnRow,
                      std::string& strError)
{
    const CSweepSettings& settings = plan.Settings();
    const CSweepIndex& index = plan.Index();
    const CSweepRecordReader reader(settings);
    std::vector<std::unique_ptr<CShardReader>> vecReaders;
    std::vector<CMergedRow> vecHeads(settings.vecMergeFiles.size());
    std::vector<bool> vecHasHead(settings.vecMergeFiles.size(), false);
    for (size_t k = 0; k < settings.vecMergeFiles.size(); k++)
    {
        vecReaders.push_back(std::make_unique<CShardReader>(settings.vecMergeFiles[k], reader, index));
        strError.clear();
        if (!vecReaders[k]->Open(strError))
            return false;
        vecHasHead[k] = vecReaders[k]->Next(vecHeads[k], strError);
        if (!strError.empty())
            return false;
    }
    // The shards' rows merged by index, each checked against the registration the sweep expects next.
    CExpectedIndices expected(plan);
    size_t nMerged = 0;
    bool bAsExpected = true;
    bool bAny = false;
    size_t nPrevious = 0;
    for (;;)
    {
        size_t nNext = vecHeads.size();
        for (size_t k = 0; k < vecHeads.size(); k++)
            if (vecHasHead[k] && (nNext == vecHeads.size() || vecHeads[k].row.nIndex < vecHeads[nNext].row.nIndex))
                nNext = k;
        if (nNext == vecHeads.size())
            break;
        const CMergedRow& merged = vecHeads[nNext];
        if (bAny && merged.row.nIndex == nPrevious)
        {
            strError = "a registration is in the shard CSVs twice: " + merged.strLine;
            return false;
        }
        bAsExpected = bAsExpected && !expected.Done() && expected.Current() == merged.row.nIndex;
        if (!expected.Done())
            expected.Advance();
        fnRow(merged);
        nPrevious = merged.row.nIndex;
        bAny = true;
        nMerged++;
        strError.clear();
        vecHasHead[nNext] = vecReaders[nNext]->Next(vecHeads[nNext], strError);
        if (!strError.empty())
            return false;
    }
    if (bAsExpected && expected.Done())
        return true;
    strError = "the shard CSVs hold " + std::to_string(nMerged) + " registrations, the sweep has " +
               std::to_string(plan.Share().SweepRegistrations());
    return false;
}

bool ReadSweepShards(const CSweepPlan& plan, std::vector<CMergedRow>& vecMerged, std::string& strError)
{
    vecMerged.clear();
    return MergeSweepShards(
        plan, [&vecMerged](const CMergedRow& merged) { vecMerged.push_back(merged); }, strError);
}

void WriteMergedCsv(FILE* pCsv, const std::vector<CMergedRow>& vecMerged)
{
    std::fprintf(pCsv, "%s\n", kSweepCsvHeader);
    for (const CMergedRow& merged : vecMerged)
        std::fprintf(pCsv, "%s\n", merged.strLine.c_str());
}
