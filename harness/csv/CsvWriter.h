#pragma once

#include <cstdio>
#include <string>

// One CSV line at a time, field by field: texts quoted where they must be, numbers in
// the form each file states, so that every CSV the program writes reads back alike.
class CCsvWriter
{
public:
    // Quoted, with doubled quotes, when the text holds a separator, a quote or a line end.
    static std::string Quoted(const std::string& strText);
    // The shortest text that reads back as the same float.
    static std::string Shortest(float fValue);
    // %.9g: every float, and a double to nine digits.
    static std::string NineDigits(double dValue);

    // Appends a field that is already in its CSV form (a number, a quoted text, empty).
    CCsvWriter& Field(const std::string& strField);
    CCsvWriter& Field(long long nValue);
    // The fields so far, without a line end.
    const std::string& Line() const { return strLine; }
    // Writes the line and its end to pCsv and starts the next one.
    void WriteLine(FILE* pCsv);

private:
    std::string strLine;
    bool bFirst = true;
};
