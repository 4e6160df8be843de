#pragma once

#include <string>

// Every line the commands write on standard error has one form, "COMMAND: MESSAGE",
// COMMAND as "regbench sweep", so that a script can tell whose line it reads.

// The line with its newline, for a message printed later.
std::string CommandMessageLine(const std::string& strCommand, const std::string& strMessage);
// Prints the line on standard error.
void PrintCommandMessage(const std::string& strCommand, const std::string& strMessage);
