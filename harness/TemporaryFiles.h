#pragma once

#include <string>

// Temporary files that an interrupted run must not leave behind. Their names are kept
// in a fixed table that a handler of SIGINT, SIGTERM and SIGHUP empties with unlink
// before it ends the program with the signal's default action. A signal that the
// program was started with ignored stays ignored.

// Creates a new file from strTemplate as mkstemp does (ending in XXXXXX) and puts
// its name into the table; the file's descriptor with the name in strPath, or -1 when
// the file cannot be made or the table is full.
int CreateTemporaryFile(const std::string& strTemplate, std::string& strPath);

// Takes the name out of the table once the file is renamed or removed.
void ForgetTemporaryFile(const std::string& strPath);
