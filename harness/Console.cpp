#include "Console.h"

#include <cstdarg>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

namespace
{
FILE* g_pOutput = NULL;

FILE* Output()
{
    return g_pOutput != NULL ? g_pOutput : stdout;
}

// Formats into a growing buffer: vswprintf reports a short buffer only by failing.
std::wstring FormatWide(const wchar_t* szFormat, va_list args)
{
    std::vector<wchar_t> vecBuffer(256);
    for (;;)
    {
        va_list argsCopy;
        va_copy(argsCopy, args);
        const int nLength = std::vswprintf(vecBuffer.data(), vecBuffer.size(), szFormat, argsCopy);
        va_end(argsCopy);
        if (nLength >= 0)
            return std::wstring(vecBuffer.data(), nLength);
        if (vecBuffer.size() >= 65536)
            return std::wstring();
        vecBuffer.resize(vecBuffer.size() * 2);
    }
}

// The program's texts are ASCII; anything else is shown as '?'.
std::string Narrow(const std::wstring& strWide)
{
    std::string strNarrow;
    strNarrow.reserve(strWide.size());
    for (wchar_t ch : strWide)
    {
        const int nByte = std::wctob((wint_t)ch);
        strNarrow.push_back(nByte == EOF ? '?' : (char)nByte);
    }
    return strNarrow;
}
}

void ConsolePrintWide(const wchar_t* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const std::string strText = Narrow(FormatWide(szFormat, args));
    va_end(args);
    std::fputs(strText.c_str(), Output());
    std::fflush(Output());
}

void ConsolePrintNarrow(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    std::vfprintf(Output(), szFormat, args);
    va_end(args);
    std::fflush(Output());
}

int ConsoleReadChoice()
{
    // std::cin shares stdin with getchar (the streams are synchronised with stdio);
    // it yields 0 for no number and clamps an out-of-range one, where scanf's
    // behaviour is undefined.
    int nChoice = 0;
    std::cin >> nChoice;
    std::cin.clear();
    return nChoice;
}

void ConsoleWaitForKey()
{
    int nChar;
    do
    {
        nChar = std::getchar();
    } while (nChar != '\n' && nChar != EOF);
    if (nChar != EOF)
        std::getchar();
}

void ConsoleSetOutput(FILE* pStream)
{
    g_pOutput = pStream;
}
