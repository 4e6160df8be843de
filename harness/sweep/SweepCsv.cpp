#include "SweepCsv.h"

#include <cmath>
#include <cstdio>

#include "CsvWriter.h"

const char* const kSweepCsvHeader = "picture,shift,trial,method,true_angle,true_offx,true_offy,est_angle,est_offx,"
                                    "est_offy,error,success,iterations,time_s,end,distortion";

const char* const kSweepCsvHeaderWithoutEnd = "picture,shift,trial,method,true_angle,true_offx,true_offy,est_angle,"
                                              "est_offx,est_offy,error,success,iterations,time_s";

namespace
{
// Empty for a method that gave no finite estimate, and then for its error too.
bool HasEstimate(const CSweepRow& row)
{
    return std::isfinite(row.motionEstimate.fRotAngle) && std::isfinite(row.motionEstimate.fOffsX) &&
           std::isfinite(row.motionEstimate.fOffsY);
}

std::string FormatMeasured(bool bMeasured, float fValue)
{
    return bMeasured && std::isfinite(fValue) ? CCsvWriter::Shortest(fValue) : std::string();
}
}

std::string FormatSweepRow(const CSweepSettings& settings, const CSweepRow& row)
{
    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.6f", row.dSeconds);
    const bool bEstimate = HasEstimate(row);
    CCsvWriter csv;
    csv.Field(CCsvWriter::Quoted(settings.vecPictures[row.point.nPicture]))
        .Field(CCsvWriter::Shortest(settings.vecShifts[row.point.nShift]))
        .Field(row.point.nTrial)
        .Field(settings.Methods()[row.point.nMethod])
        .Field(CCsvWriter::Shortest(row.motionTrue.fRotAngle))
        .Field(CCsvWriter::Shortest(row.motionTrue.fOffsX))
        .Field(CCsvWriter::Shortest(row.motionTrue.fOffsY))
        .Field(FormatMeasured(bEstimate, row.motionEstimate.fRotAngle))
        .Field(FormatMeasured(bEstimate, row.motionEstimate.fOffsX))
        .Field(FormatMeasured(bEstimate, row.motionEstimate.fOffsY))
        .Field(FormatMeasured(bEstimate, row.fError))
        .Field(row.bSuccess ? "1" : "0")
        .Field(row.nIterations < 0 ? "" : std::to_string(row.nIterations))
        .Field(szSeconds)
        .Field(CCsvWriter::Quoted(row.strEnd))
        .Field(CCsvWriter::Quoted(settings.vecDistortions[row.point.nDistortion]));
    return csv.Line();
}

void WriteSweepCsv(FILE* pCsv, const CSweepSettings& settings, const std::vector<CSweepRow>& vecRows)
{
    std::fprintf(pCsv, "%s\n", kSweepCsvHeader);
    for (const CSweepRow& row : vecRows)
        std::fprintf(pCsv, "%s\n", FormatSweepRow(settings, row).c_str());
}
