#pragma once

#include <cstdio>

// The program's console. Wide-character and narrow lines share one narrow output
// stream, so they reach the user in the order they are produced (glibc fixes a
// stream's orientation at its first use and cannot mix the two on stdout).

// Formats wide-character text and writes it to the console.
void ConsolePrintWide(const wchar_t* szFormat, ...);
// Formats narrow text and writes it to the console.
void ConsolePrintNarrow(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// Reads the menu choice as a decimal number; 0 when none can be read, and the
// nearest int for a number outside the int range.
int ConsoleReadChoice();
// Discards the rest of the current input line, then waits for one more character;
// returns at once at the end of input.
void ConsoleWaitForKey();

// Redirects console output (stdout by default); for tests.
void ConsoleSetOutput(FILE* pStream);
