/*
 * Builds a CSV line in memory, field by field, then writes it out and empties the buffer for the
 * next. Field appends its text as it stands, so text that may hold a separator must go through
 * Quoted first.
 */
#include "CsvWriter.h"

#include <charconv>

std::string CCsvWriter::Quoted(const std::string& strText)
{
    if (strText.find_first_of(",\"\r\n") == std::string::npos)
        return strText;
    std::string strQuoted = "\"";
    for (char c : strText)
        strQuoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return strQuoted + "\"";
}

std::string CCsvWriter::Shortest(float fValue)
{
    char szBuffer[32];
    const std::to_chars_result result = std::to_chars(szBuffer, szBuffer + sizeof szBuffer, fValue);
    // to_chars writes no terminating zero, so the text's end has to come from result.ptr.
    return std::string(szBuffer, result.ptr);
}

std::string CCsvWriter::NineDigits(double dValue)
{
    char szBuffer[32];
    std::snprintf(szBuffer, sizeof szBuffer, "%.9g", dValue);
    return szBuffer;
}

CCsvWriter& CCsvWriter::Field(const std::string& strField)
{
    // A flag rather than strLine.empty(): after an empty first field, "x" must still give ",x".
    if (!bFirst)
        strLine += ',';
    strLine += strField;
    bFirst = false;
    return *this;
}

CCsvWriter& CCsvWriter::Field(long long nValue)
{
    return Field(std::to_string(nValue));
}

void CCsvWriter::WriteLine(FILE* pCsv)
{
    std::fputs(strLine.c_str(), pCsv);
    std::fputc('\n', pCsv);
    strLine.clear();
    bFirst = true;
}
