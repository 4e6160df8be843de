/*
 * Turns sweep rows into CSV text. A row stores positions rather than names, so its picture, shift,
 * method and distortion are looked up in the settings, which must be the ones the row was made
 * with. The sixteen fields are then joined by commas, and the writer puts the header before the
 * rows in the order it is given them. CSweepRecordReader parses this same layout, so the column
 * order and the use of empty fields must change on both sides together.
 */
#include "SweepCsv.h"

#include <charconv>
#include <cmath>
#include <cstdio>

const char* const kSweepCsvHeader = "picture,shift,trial,method,true_angle,true_offx,true_offy,est_angle,est_offx,"
                                    "est_offy,error,success,iterations,time_s,end,distortion";

const char* const kSweepCsvHeaderWithoutEnd = "picture,shift,trial,method,true_angle,true_offx,true_offy,est_angle,"
                                              "est_offx,est_offy,error,success,iterations,time_s";

namespace
{
const int kFieldCount = 16;

std::string FormatFloat(float fValue)
{
    // In its shortest form a float takes fewer than 20 characters, so the buffer cannot run out.
    // to_chars writes no terminating zero; the string is cut at result.ptr instead.
    char szBuffer[32];
    const std::to_chars_result result = std::to_chars(szBuffer, szBuffer + sizeof szBuffer, fValue);
    return std::string(szBuffer, result.ptr);
}

// Quoted, with doubled quotes, when the text holds a separator, a quote or a line end.
std::string CsvField(const std::string& strText)
{
    // For example, a"b becomes "a""b", which SplitSweepCsv turns back into a"b.
    if (strText.find_first_of(",\"\r\n") == std::string::npos)
        return strText;
    std::string strQuoted = "\"";
    for (char c : strText)
        strQuoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return strQuoted + "\"";
}

// Empty for a method that gave no finite estimate, and then for its error too.
bool HasEstimate(const CSweepRow& row)
{
    return std::isfinite(row.motionEstimate.fRotAngle) && std::isfinite(row.motionEstimate.fOffsX) &&
           std::isfinite(row.motionEstimate.fOffsY);
}

std::string FormatMeasured(bool bMeasured, float fValue)
{
    // The value is tested as well as the flag: an error can be non-finite beside a finite
    // estimate, and is then left empty.
    return bMeasured && std::isfinite(fValue) ? FormatFloat(fValue) : std::string();
}
}

std::string FormatSweepRow(const CSweepSettings& settings, const CSweepRow& row)
{
    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.6f", row.dSeconds);
    const bool bEstimate = HasEstimate(row);
    // The order is that of kSweepCsvHeader. A negative iteration count means the method counts
    // none and gives an empty field.
    const std::string strFields[kFieldCount] = {
        CsvField(settings.vecPictures[row.point.nPicture]),
        FormatFloat(settings.vecShifts[row.point.nShift]),
        std::to_string(row.point.nTrial),
        settings.Methods()[row.point.nMethod],
        FormatFloat(row.motionTrue.fRotAngle),
        FormatFloat(row.motionTrue.fOffsX),
        FormatFloat(row.motionTrue.fOffsY),
        FormatMeasured(bEstimate, row.motionEstimate.fRotAngle),
        FormatMeasured(bEstimate, row.motionEstimate.fOffsX),
        FormatMeasured(bEstimate, row.motionEstimate.fOffsY),
        FormatMeasured(bEstimate, row.fError),
        row.bSuccess ? "1" : "0",
        row.nIterations < 0 ? "" : std::to_string(row.nIterations),
        szSeconds,
        CsvField(row.strEnd),
        CsvField(settings.vecDistortions[row.point.nDistortion]),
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
