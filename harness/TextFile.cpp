#include "TextFile.h"

#include <cstdlib>
#include <string>

namespace
{
// Converts with the current locale; an unconvertible name gives an empty string.
std::string ToMultiByte(const wchar_t* szWide)
{
    const size_t nLength = std::wcstombs(NULL, szWide, 0);
    if (nLength == (size_t)-1)
        return std::string();
    std::string strResult(nLength, '\0');
    std::wcstombs(&strResult[0], szWide, nLength + 1);
    return strResult;
}
}

FILE* OpenTextFile(const wchar_t* szFileName, const wchar_t* szMode)
{
    const std::string strName = ToMultiByte(szFileName);
    const std::string strMode = ToMultiByte(szMode);
    if (strName.empty() || strMode.empty())
        return NULL;
    return std::fopen(strName.c_str(), strMode.c_str());
}
