#pragma once

#include <cstdio>

// The program's console. Every text of the program is ASCII and goes through the one
// narrow stream, so the lines reach the user in the order they are produced.

// Formats text as printf does and writes it to the console, flushed at once.
void ConsolePrint(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// Reads the menu choice as a decimal number; 0 when none can be read, and the
// nearest int for a number outside the int range.
int ConsoleReadChoice();
// Discards the rest of the current input line, then waits for one more character;
// returns at once at the end of input.
void ConsoleWaitForKey();

// Redirects console output (stdout by default); for tests.
void ConsoleSetOutput(FILE* pStream);
