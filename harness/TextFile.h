#pragma once

#include <cstdio>

// Opens a text file named by a wide string with a wide mode such as L"wt";
// NULL when it cannot be opened. The caller closes it with fclose.
FILE* OpenTextFile(const wchar_t* szFileName, const wchar_t* szMode);
