/*
 * Turns a registration result into an ordered JSON record and renders such records as readable
 * text or as CSV. MakeRecord lays the fields down after the caller's identification, and their
 * order there is the order of the JSON line and the CSV columns. The text functions read the
 * fields back by key, so a key or type changed in MakeRecord must be changed in its readers too.
 */
#include "RegisterRecord.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "MotionParameters.h"

namespace
{
nlohmann::ordered_json WarpRows(const cv::Matx33d& warp)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int y = 0; y < 3; y++)
        rows.push_back({warp(y, 0), warp(y, 1), warp(y, 2)});
    return rows;
}

// JSON has no NaN: a NaN is stored as null.
double Number(const nlohmann::ordered_json& value)
{
    // get<double>() throws on null; with NaN in its place the text shows "nan" for that number and
    // the rest of the record still prints.
    return value.is_number() ? value.get<double>() : std::nan("");
}

cv::Matx33d WarpOf(const CRegisterRecord& record)
{
    cv::Matx33d warp;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            warp(y, x) = Number(record["warp"][y][x]);
    return warp;
}

regcore::Motion MotionOf(const CRegisterRecord& record)
{
    // The record keeps just the name, so parseMotion has to understand what motionName wrote into
    // it.
    return regcore::parseMotion(record["motion"].get<std::string>());
}

std::string Printed(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* szFormat, ...)
{
    // vsnprintf cuts longer text at 511 characters and still ends it with a zero. File names and
    // failure texts can be longer, so the callers join those as strings and use this for numbers.
    char szText[512];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof(szText), szFormat, args);
    va_end(args);
    return szText;
}

// "accuracy reached" or "FAILED: no overlap (why)".
std::string Outcome(const CRegisterRecord& record)
{
    if (record["success"].get<bool>())
        return record["end"].get<std::string>();
    const std::string strFailure = record["failure"].get<std::string>();
    return "FAILED: " + record["end"].get<std::string>() + (strFailure.empty() ? "" : " (" + strFailure + ")");
}

std::string Numbers(const CRegisterRecord& record)
{
    return Printed("quality %.4f, overlap %.3f, %d iterations, %.3f s", Number(record["quality"]),
                   Number(record["overlap"]), record["iterations"].get<int>(), Number(record["time_s"]));
}

std::string CsvField(const nlohmann::ordered_json& value)
{
    if (value.is_null())
        return "nan";
    // Numbers and booleans go out as JSON writes them. Strings do not take this way, because dump
    // would add JSON's quotes and backslashes.
    if (!value.is_string())
        return value.dump();
    const std::string strText = value.get<std::string>();
    if (strText.find_first_of(",\"\r\n") == std::string::npos)
        return strText;
    // A quote inside the text is doubled, as CSV readers expect: the name a,"b".png becomes
    // "a,""b"".png".
    std::string strQuoted = "\"";
    for (char ch : strText)
        strQuoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return strQuoted + "\"";
}

// The record's fields as CSV columns: (name, value) in order.
std::vector<std::pair<std::string, std::string>> CsvColumns(const CRegisterRecord& record)
{
    // Flattens the nested fields. A pair's record gives 24 columns plus one for each motion
    // parameter: 2 of identification, 4 from motion to failure, 9 of the warp and 9 from quality
    // to time_s.
    std::vector<std::pair<std::string, std::string>> vecColumns;
    for (const auto& field : record.items())
    {
        // The warp is an array, not an object, so it needs a case of its own: as a plain field its
        // dump would put unquoted commas into the row and shift the columns after it.
        if (field.key() == "warp")
        {
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 3; x++)
                    vecColumns.push_back({"w" + std::to_string(y) + std::to_string(x), CsvField(field.value()[y][x])});
        }
        else if (field.value().is_object())
        {
            for (const auto& parameter : field.value().items())
                vecColumns.push_back({parameter.key(), CsvField(parameter.value())});
        }
        else
            vecColumns.push_back({field.key(), CsvField(field.value())});
    }
    return vecColumns;
}

void WriteLine(FILE* pCsv, const std::vector<std::pair<std::string, std::string>>& vecColumns, bool bNames)
{
    for (size_t i = 0; i < vecColumns.size(); i++)
    {
        std::fputs(i == 0 ? "" : ",", pCsv);
        std::fputs((bNames ? vecColumns[i].first : vecColumns[i].second).c_str(), pCsv);
    }
    std::fputc('\n', pCsv);
}
}

CRegisterRecord MakeRecord(CRegisterRecord identification, regcore::Motion motion,
                           const regcore::RegistrationResult& result)
{
    // A new key is appended at the end of an ordered_json, so the identification stays in front
    // and the assignments below fix the field order.
    CRegisterRecord record = std::move(identification);
    record["motion"] = regcore::motionName(motion);
    record["success"] = result.success;
    record["end"] = regcore::endName(result.end);
    record["failure"] = result.failure;
    // Made an object explicitly: a motion without parameters would otherwise leave a null, which
    // CsvColumns would turn into a column named "parameters".
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    for (const auto& parameter : MotionParameters(motion, result.warp))
        parameters[parameter.first] = parameter.second;
    record["parameters"] = parameters;
    record["warp"] = WarpRows(result.warp);
    record["quality"] = result.quality;
    record["overlap"] = result.overlap;
    record["gain"] = result.gain;
    record["bias"] = result.bias;
    record["iterations"] = result.iterations;
    record["steps"] = result.steps;
    record["levels"] = result.pyramidLevels;
    record["feature_start_used"] = result.featureStartUsed;
    record["time_s"] = result.seconds;
    return record;
}

regcore::RegistrationResult UnreadResult(const std::string& strFailure)
{
    // Fields not set here keep the defaults of RegistrationResult. MakeRecord writes them all the
    // same, so the record of an unread picture has the same columns as the others.
    regcore::RegistrationResult result;
    result.success = false;
    result.end = regcore::End::BadInput;
    result.endText = regcore::endName(result.end);
    result.failure = strFailure;
    result.pyramidLevels = 0;
    return result;
}

std::string DescribePair(const CRegisterRecord& record)
{
    // The record must hold "fixed" and "moving": operator[] on a const record does not add a
    // missing key, and reading one is undefined behaviour.
    const cv::Matx33d warp = WarpOf(record);
    std::string strText = record["fixed"].get<std::string>() + " -> " + record["moving"].get<std::string>() + " (" +
                          record["motion"].get<std::string>() + ")\n";
    strText += "  motion   " + DescribeMotion(MotionOf(record), warp) + "\n";
    // The label stands on the first row only; the blanks on the other two have its width and keep
    // the numbers in line.
    for (int y = 0; y < 3; y++)
        strText += Printed("  %s %12.6g %12.6g %12.6g\n", y == 0 ? "warp    " : "        ", warp(y, 0), warp(y, 1),
                           warp(y, 2));
    strText += "  end      " + Outcome(record) + "\n";
    strText += "  " + Numbers(record) + "\n";
    return strText;
}

std::string DescribeFrame(const CRegisterRecord& record)
{
    // Needs the "frame" field that RegisterVideo puts into the identification; a pair's record has
    // none.
    return Printed("frame %d: ", record["frame"].get<int>()) + DescribeMotion(MotionOf(record), WarpOf(record)) +
           "; " + Outcome(record) + "; " + Numbers(record) + "\n";
}

void WriteCsv(FILE* pCsv, const std::vector<CRegisterRecord>& vecRecords)
{
    if (vecRecords.empty())
        return;
    // The header comes from the first record alone, so the records must share one motion and one
    // kind of identification for their values to stand under the right names.
    WriteLine(pCsv, CsvColumns(vecRecords.front()), true);
    for (const CRegisterRecord& record : vecRecords)
        WriteLine(pCsv, CsvColumns(record), false);
}
