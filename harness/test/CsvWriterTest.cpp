// The CSV files' fields: which texts are quoted, and numbers that read back as written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "CsvWriter.h"

namespace
{
struct SQuoteCase
{
    const char* szText;
    const char* szField;
};

TEST(CsvWriter, QuotesOnlyTextsWithASeparatorAQuoteOrALineEnd)
{
    // A quote inside a text is doubled and the whole is then wrapped, so say "hi" becomes "say
    // ""hi""".
    const SQuoteCase cases[] = {
        {"plain.jpg", "plain.jpg"},     {"", ""},
        {"a,b", "\"a,b\""},             {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\rend", "\"cr\rend\""},
    };
    for (const SQuoteCase& c : cases)
        EXPECT_EQ(c.szField, CCsvWriter::Quoted(c.szText)) << c.szText;
}

TEST(CsvWriter, NumbersReadBackAsTheSameValue)
{
    // 16777217 is 2^24 + 1, which a float cannot hold, so the literal is already rounded to
    // 16777216 before it is written.
    for (float fValue : {0.1f, -3.25f, 1e-7f, 123456.789f, 16777217.0f})
    {
        EXPECT_EQ(fValue, std::strtof(CCsvWriter::Shortest(fValue).c_str(), nullptr)) << fValue;
        EXPECT_EQ(fValue, std::strtof(CCsvWriter::NineDigits(fValue).c_str(), nullptr)) << fValue;
    }
    EXPECT_EQ("0.1", CCsvWriter::Shortest(0.1f));
    // The float nearest 0.1 is about 0.10000000149, which nine significant digits show as
    // 0.100000001.
    EXPECT_EQ("0.100000001", CCsvWriter::NineDigits(0.1f));
}

TEST(CsvWriter, FieldsAreJoinedByCommasAndALineStartsAfresh)
{
    CCsvWriter csv;
    // The empty field still gets its comma, and the text quoted beforehand must not be quoted
    // again.
    csv.Field("a").Field(-2).Field("").Field(CCsvWriter::Quoted("b,c"));
    EXPECT_EQ("a,-2,,\"b,c\"", csv.Line());
    FILE* pFile = std::tmpfile();
    ASSERT_NE(nullptr, pFile);
    csv.WriteLine(pFile);
    // A stream open for update must be repositioned between writing and reading.
    std::rewind(pFile);
    char szRead[32] = {};
    const size_t nRead = std::fread(szRead, 1, sizeof szRead - 1, pFile);
    std::fclose(pFile);
    EXPECT_EQ("a,-2,,\"b,c\"\n", std::string(szRead, nRead));
    // If WriteLine kept the old fields, this one would be appended to them.
    csv.Field("next");
    EXPECT_EQ("next", csv.Line());
}
}
