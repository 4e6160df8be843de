#include "Console.h"

#include <cstdarg>
#include <iostream>

namespace
{
FILE* g_pOutput = NULL;

FILE* Output()
{
    return g_pOutput != NULL ? g_pOutput : stdout;
}
}

void ConsolePrint(const char* szFormat, ...)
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
