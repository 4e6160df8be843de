/*
 * Reads a process's children and state from the text files in /proc, taking a single snapshot per
 * call without waiting, so a caller that expects a change has to ask again.
 */
#include "ProcessState.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A file that cannot be opened gives an empty string, which the callers take as no child or not
// ended.
std::string ReadProcFile(const std::string& strPath)
{
    std::ifstream file(strPath);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
}

pid_t FirstChildOf(pid_t nPid)
{
    const std::string strPid = std::to_string(nPid);
    std::istringstream children(ReadProcFile("/proc/" + strPid + "/task/" + strPid + "/children"));
    pid_t nChild = -1;
    return children >> nChild ? nChild : -1;
}

bool HasEndedUnreaped(pid_t nPid, int* pnStatus)
{
    // The fields after the command's name, which may hold spaces and parentheses: the state
    // first, the wait status last (Linux 3.5 on).
    const std::string strStat = ReadProcFile("/proc/" + std::to_string(nPid) + "/stat");
    // The last parenthesis is sought because the name may contain some itself, as in "7 (a) b) Z".
    const size_t nNameEnd = strStat.rfind(')');
    if (nNameEnd == std::string::npos)
        return false;
    std::istringstream fields(strStat.substr(nNameEnd + 1));
    std::vector<std::string> vecFields;
    std::string strField;
    while (fields >> strField)
        vecFields.push_back(strField);
    // "Z" marks a zombie. In any other state *pnStatus is left untouched.
    if (vecFields.empty() || vecFields[0] != "Z")
        return false;
    *pnStatus = std::stoi(vecFields.back());
    return true;
}
