/*
 * Reads sweep CSV text back into rows and refuses those that contradict the sweep or themselves.
 * SplitSweepCsv cuts the text into records; Parse then finds a record's place in the sweep, checks
 * its true motion, and hands over to ParseEstimate and ParseOutcome. That order matters, because
 * ParseOutcome relies on the error and the method position stored before it. The first complaint
 * ends the parsing and is returned as text, with the row left partly filled, so a row may be used
 * only when the text is empty.
 */
#include "SweepCsvRecord.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "MethodCatalog.h"
#include "SweepMotion.h"

namespace
{
const size_t kFieldCount = 16;
const char* const kFieldNames[kFieldCount] = {"picture",   "shift",     "trial",     "method",   "true_angle",
                                              "true_offx", "true_offy", "est_angle", "est_offx", "est_offy",
                                              "error",     "success",   "iterations", "time_s", "end", "distortion"};
// Indices into a record's fields, in the order of kFieldNames. The three true values and the three
// estimate values must stay consecutive: the loops over them subtract the first index to find the
// target.
enum
{
    kPicture, kShift, kTrial, kMethod, kTrueAngle, kTrueOffX, kTrueOffY, kEstAngle, kEstOffX, kEstOffY, kError,
    kSuccess, kIterations, kSeconds, kEnd, kDistortion
};

template <typename T> bool ParseNumber(const std::string& strField, T& value)
{
    // from_chars stops at the first character it cannot use, so the end is compared too: "12x", or
    // "1.5" read as an int, is refused. Leading spaces and a plus sign are refused as well.
    const char* szEnd = strField.data() + strField.size();
    const std::from_chars_result result = std::from_chars(strField.data(), szEnd, value);
    return !strField.empty() && result.ec == std::errc() && result.ptr == szEnd;
}

// from_chars reads "nan" and "inf" too: a row's numbers must be numbers.
template <typename T> bool ParseFinite(const std::string& strField, T& value)
{
    return ParseNumber(strField, value) && std::isfinite(value);
}

std::string NotFinite(size_t nField)
{
    return std::string(kFieldNames[nField]) + " is not a finite number";
}

std::string Pixels(float fPixels)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%g px", fPixels);
    return szText;
}

// The index of the first equal value, or -1. Shifts are compared exactly, which works because
// FormatFloat writes text that reads back to the same float.
template <typename T> int Position(const std::vector<T>& vecValues, const T& value)
{
    const auto it = std::find(vecValues.begin(), vecValues.end(), value);
    return it == vecValues.end() ? -1 : (int)(it - vecValues.begin());
}

// Exact comparison on purpose: the written motion reads back bit for bit, so a tolerance would
// only let a neighbouring motion pass.
bool SameMotion(const CMotion& a, const CMotion& b)
{
    return a.fRotAngle == b.fRotAngle && a.fOffsX == b.fOffsX && a.fOffsY == b.fOffsY;
}
}

// One pass with a single state, inside or outside quotes. Records are appended to vecRecords, and
// those completed before a failure stay there.
bool SplitSweepCsv(const std::string& strText, std::vector<CSweepCsvRecord>& vecRecords)
{
    CSweepCsvRecord record;
    record.vecFields.assign(1, std::string());
    record.nLine = 1;
    size_t nLine = 1;
    size_t nStart = 0;
    bool bQuoted = false;
    for (size_t i = 0; i < strText.size(); i++)
    {
        const char c = strText[i];
        nLine += c == '\n' ? 1 : 0;
        // A doubled quote inside quotes adds one quote and skips the second. So "a""b",c gives the
        // fields a"b and c. This test must come before the next one, which would take the first of
        // the two for the closing quote.
        if (bQuoted && c == '"' && i + 1 < strText.size() && strText[i + 1] == '"')
            record.vecFields.back() += strText[++i];
        else if (c == '"')
            bQuoted = !bQuoted;
        else if (bQuoted || (c != ',' && c != '\n'))
            record.vecFields.back() += c;
        else if (c == ',')
            record.vecFields.emplace_back();
        else
        {
            // The raw text keeps its quotes but not its line end. The fresh record needs its one
            // empty field at once, since back() is called on it for the next character; an empty
            // line thus becomes a record with one empty field.
            record.strText = strText.substr(nStart, i - nStart);
            vecRecords.push_back(std::move(record));
            record = CSweepCsvRecord();
            record.vecFields.assign(1, std::string());
            record.nLine = nLine;
            nStart = i + 1;
        }
    }
    // nStart reaches the size only when the last character was an unquoted line end, or when the
    // text is empty, which gives no records and true.
    return !bQuoted && nStart == strText.size();
}

// Keeps a reference to the settings, which must outlive the reader. The flags are in the order of
// Methods(), so a row's nMethod indexes both.
CSweepRecordReader::CSweepRecordReader(const CSweepSettings& sweepSettings) : settings(sweepSettings)
{
    for (const std::string& strMethod : settings.Methods())
        vecCountsIterations.push_back(CreateMethod(strMethod)->Iterations() >= 0);
}

std::string CSweepRecordReader::Parse(const std::vector<std::string>& vecFields, CSweepRow& row) const
{
    // Must come first, as the code below indexes the fields without checking. A row under the
    // older 14-column header is refused here.
    if (vecFields.size() != kFieldCount)
        return std::to_string(vecFields.size()) + " fields, a sweep row has " + std::to_string(kFieldCount);
    float fShift = 0;
    CSweepPoint& point = row.point;
    point.nPicture = Position(settings.vecPictures, vecFields[kPicture]);
    point.nMethod = Position(settings.Methods(), vecFields[kMethod]);
    point.nShift = ParseFinite(vecFields[kShift], fShift) ? Position(settings.vecShifts, fShift) : -1;
    point.nDistortion = Position(settings.vecDistortions, vecFields[kDistortion]);
    // After this the positions are valid indices, and the trial lies in 0 to nTrials - 1.
    if (point.nPicture < 0 || point.nDistortion < 0 || point.nMethod < 0 || point.nShift < 0 ||
        !ParseNumber(vecFields[kTrial], point.nTrial) || point.nTrial < 0 || point.nTrial >= settings.nTrials)
        return "not a row of this sweep";
    float* const pTrue[] = {&row.motionTrue.fRotAngle, &row.motionTrue.fOffsX, &row.motionTrue.fOffsY};
    for (size_t nField = kTrueAngle; nField <= kTrueOffY; nField++)
        if (!ParseFinite(vecFields[nField], *pTrue[nField - kTrueAngle]))
            return NotFinite(nField);
    // A shard of another seed has other motions.
    if (!SameMotion(row.motionTrue, SweepMotion(settings.nSeed, fShift, point.nTrial)))
        return "not a row of this sweep";
    const std::string strEstimate = ParseEstimate(vecFields, row);
    return strEstimate.empty() ? ParseOutcome(vecFields, row) : strEstimate;
}

// The estimate whole or, for a method that gave none, empty; an error, a distance,
// only with an estimate.
std::string CSweepRecordReader::ParseEstimate(const std::vector<std::string>& vecFields, CSweepRow& row) const
{
    float* const pValues[] = {&row.motionEstimate.fRotAngle, &row.motionEstimate.fOffsX,
                              &row.motionEstimate.fOffsY};
    // Only three empty fields count as no estimate. With 1.5, empty, 2 the angle is read, then
    // est_offx is refused because empty text is no number.
    const bool bNone = vecFields[kEstAngle].empty() && vecFields[kEstOffX].empty() && vecFields[kEstOffY].empty();
    for (size_t nField = kEstAngle; nField <= kEstOffY; nField++)
    {
        *pValues[nField - kEstAngle] = NAN;
        if (!bNone && !ParseFinite(vecFields[nField], *pValues[nField - kEstAngle]))
            return std::string(kFieldNames[nField]) + " is not a finite number (an estimate is whole or empty)";
    }
    // NAN stands for no error. An estimate with an empty error field is accepted.
    row.fError = NAN;
    if (vecFields[kError].empty())
        return std::string();
    if (bNone)
        return "an error without an estimate";
    if (!ParseFinite(vecFields[kError], row.fError) || row.fError < 0)
        return "error " + vecFields[kError] + " is not a distance (a finite number >= 0) nor empty";
    return std::string();
}

// Success agrees with the error, iterations with the method, the time is a time.
std::string CSweepRecordReader::ParseOutcome(const std::vector<std::string>& vecFields, CSweepRow& row) const
{
    int nSuccess = 0;
    if (!ParseNumber(vecFields[kSuccess], nSuccess) || nSuccess < 0 || nSuccess > 1)
        return "success " + vecFields[kSuccess] + " is neither 0 nor 1";
    row.bSuccess = nSuccess == 1;
    // Written as a negation so that a NAN error fails too: success 1 with an empty error field is
    // refused. Success 0 with a small error passes.
    if (row.bSuccess && !(row.fError < kSweepSuccessPixels))
        return "success 1 with an error of " +
               (vecFields[kError].empty() ? std::string("none") : vecFields[kError] + " px") +
               " (success needs an error below " + Pixels(kSweepSuccessPixels) + ")";
    // -1 stands for no count; FormatSweepRow writes it back as an empty field.
    row.nIterations = -1;
    const std::string& strMethod = settings.Methods()[row.point.nMethod];
    if (!vecCountsIterations[row.point.nMethod] && !vecFields[kIterations].empty())
        return "iterations " + vecFields[kIterations] + " for " + strMethod + ", which counts none";
    if (vecCountsIterations[row.point.nMethod] &&
        (!ParseNumber(vecFields[kIterations], row.nIterations) || row.nIterations < 0))
        return "iterations " + vecFields[kIterations] + " is not a count >= 0, which " + strMethod + " reports";
    if (!ParseFinite(vecFields[kSeconds], row.dSeconds) || row.dSeconds < 0)
        return "time_s " + vecFields[kSeconds] + " is not a time (a finite number >= 0)";
    row.strEnd = vecFields[kEnd];
    if (row.strEnd.empty())
        return "end is empty (every registration ends some way)";
    return std::string();
}
