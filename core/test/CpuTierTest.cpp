// The choice of the vector kernels from REGCORE_CPU's value, on processors of each best
// tier: a lower or equal tier is taken as asked, anything else is refused with one line
// that names the request and the tier that runs instead.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "CpuTier.h"

namespace
{
struct CChoiceCase
{
    const char* szName;
    // REGCORE_CPU's value, null when it is unset.
    const char* szRequest;
    CpuTier best;
    CpuTier expected;
    bool bRefused;
};

std::ostream& operator<<(std::ostream& os, const CChoiceCase& c)
{
    return os << c.szName;
}

class CpuTierChoiceTest : public ::testing::TestWithParam<CChoiceCase>
{
};

TEST_P(CpuTierChoiceTest, TakesALowerTierAndRefusesTheRest)
{
    const CChoiceCase& c = GetParam();
    std::string strRefusal = "left from before";
    EXPECT_EQ(c.expected, ChooseTier(c.szRequest, c.best, strRefusal));
    if (!c.bRefused)
    {
        EXPECT_EQ("", strRefusal);
        return;
    }
    EXPECT_EQ(std::string::npos, strRefusal.find('\n')) << strRefusal;
    EXPECT_EQ(0u, strRefusal.find(std::string("regcore: REGCORE_CPU=") + c.szRequest + " ")) << strRefusal;
    EXPECT_NE(std::string::npos, strRefusal.find(std::string("running ") + TierName(c.best))) << strRefusal;
}

const CChoiceCase kChoiceCases[] = {
    {"Unset", nullptr, CpuTier::Avx512, CpuTier::Avx512, false},
    {"UnsetOnAPortableProcessor", nullptr, CpuTier::Portable, CpuTier::Portable, false},
    {"Empty", "", CpuTier::Avx2, CpuTier::Avx2, false},
    {"PortableOnAvx512", "portable", CpuTier::Avx512, CpuTier::Portable, false},
    {"Avx2OnAvx512", "avx2", CpuTier::Avx512, CpuTier::Avx2, false},
    {"Avx512OnAvx512", "avx512", CpuTier::Avx512, CpuTier::Avx512, false},
    {"Avx2OnAvx2", "avx2", CpuTier::Avx2, CpuTier::Avx2, false},
    {"PortableOnPortable", "portable", CpuTier::Portable, CpuTier::Portable, false},
    {"Avx512OnAvx2", "avx512", CpuTier::Avx2, CpuTier::Avx2, true},
    {"Avx2OnPortable", "avx2", CpuTier::Portable, CpuTier::Portable, true},
    {"Avx512OnPortable", "avx512", CpuTier::Portable, CpuTier::Portable, true},
    {"UnknownName", "sse4", CpuTier::Avx512, CpuTier::Avx512, true},
    {"UpperCase", "AVX2", CpuTier::Avx512, CpuTier::Avx512, true},
    {"TrailingSpace", "avx2 ", CpuTier::Avx512, CpuTier::Avx512, true},
};

std::string ChoiceCaseName(const ::testing::TestParamInfo<CChoiceCase>& caseInfo)
{
    return caseInfo.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Requests, CpuTierChoiceTest, ::testing::ValuesIn(kChoiceCases), ChoiceCaseName);

// The names that --version and the benchmark print: the active tier is one that the
// processor has, and the list of them ends with the best one.
TEST(CpuTierTest, TheActiveTierIsAvailableAndTheListEndsWithTheBest)
{
    const std::string strAvailable = regcore::availableCpuTiers();
    const std::string strBest = TierName(BestSupportedTier());
    EXPECT_EQ(0u, strAvailable.find("portable")) << strAvailable;
    EXPECT_EQ(strAvailable.size() - strBest.size(), strAvailable.rfind(strBest)) << strAvailable;
    EXPECT_LE(ActiveTier(), BestSupportedTier());
    EXPECT_STREQ(TierName(ActiveTier()), regcore::activeCpuTier());
}
}
