/*
 * Builds a message as one string, newline included, and hands it to stderr in a single call.
 */
#include "CommandMessages.h"

#include <cstdio>

std::string CommandMessageLine(const std::string& strCommand, const std::string& strMessage)
{
    return strCommand + ": " + strMessage + "\n";
}

void PrintCommandMessage(const std::string& strCommand, const std::string& strMessage)
{
    std::fputs(CommandMessageLine(strCommand, strMessage).c_str(), stderr);
}
