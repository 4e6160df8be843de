/*
 * Maps method names to factories through one constant table, which the listing, the name check,
 * the joined text and the creation all read. A name is therefore accepted exactly when
 * CreateMethod has a factory for it, and listings keep the table's order. Lookup compares whole
 * names, case included.
 */
#include "MethodCatalog.h"

#include <algorithm>

#include "LargeMotionMethods.h"

namespace
{
using CMethodPtr = std::unique_ptr<CRegistrationMethod>;

struct SMethodEntry
{
    const char* szName;
    // A plain function pointer: the table's lambdas convert to it because they capture nothing. A
    // factory that captured a variable would not compile here.
    CMethodPtr (*pfnCreate)();
};

// Every method by name, in the order in which they are listed; its name and its
// factory side by side, so that neither can be added without the other.
const SMethodEntry kMethods[] = {
    {"register", []() -> CMethodPtr { return std::make_unique<CAlignerMethod>(1); }},
    {"register2", []() -> CMethodPtr { return std::make_unique<CAlignerMethod>(2); }},
    {"coarse-to-fine", []() -> CMethodPtr { return std::make_unique<COptionsMethod>(COptionsMethod::CoarseToFine()); }},
    {"feature-started",
     []() -> CMethodPtr { return std::make_unique<COptionsMethod>(COptionsMethod::FeatureStarted()); }},
    {"ecc", []() -> CMethodPtr { return std::make_unique<CEccMethod>(); }},
    {"orb", []() -> CMethodPtr { return std::make_unique<CFeatureMotionMethod>(); }},
};

// The entry of that name; null for none.
const SMethodEntry* FindMethod(const std::string& strName)
{
    // The std::string on the left makes this compare characters, not addresses.
    const auto isNamed = [&strName](const SMethodEntry& entry) { return strName == entry.szName; };
    const SMethodEntry* pEntry = std::find_if(std::begin(kMethods), std::end(kMethods), isNamed);
    return pEntry == std::end(kMethods) ? nullptr : pEntry;
}
}

const std::vector<std::string>& MethodNames()
{
    // Filled on the first call and kept until the program ends, so callers may hold on to the
    // returned reference. C++ runs this initialiser once even if several threads arrive together.
    static const std::vector<std::string> vecNames = [] {
        std::vector<std::string> vecFromTable;
        for (const SMethodEntry& entry : kMethods)
            vecFromTable.push_back(entry.szName);
        return vecFromTable;
    }();
    return vecNames;
}

bool IsMethodName(const std::string& strName)
{
    return FindMethod(strName) != nullptr;
}

std::string JoinedMethodNames(const std::string& strSeparator)
{
    std::string strJoined;
    // The separator precedes each name but the first: ", " gives "register, register2, ..." with
    // nothing trailing.
    for (const SMethodEntry& entry : kMethods)
        strJoined += (strJoined.empty() ? "" : strSeparator) + entry.szName;
    return strJoined;
}

std::unique_ptr<CRegistrationMethod> CreateMethod(const std::string& strName)
{
    const SMethodEntry* pEntry = FindMethod(strName);
    return pEntry == nullptr ? nullptr : pEntry->pfnCreate();
}
