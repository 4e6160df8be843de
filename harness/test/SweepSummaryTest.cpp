// The sweep's summary: quantiles, success up to each shift and the console table.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SweepPlotTables.h"
#include "SweepSummary.h"

namespace
{
// Quantile places a fraction at dFraction * (count - 1) in the sorted values and interpolates
// linearly between its neighbours. For {4, 1, 3, 2} at 0.5 that is position 1.5, halfway between 2
// and 3, so 2.5; for 1 to 10 at 0.9 it is position 8.1, so 9.1. Fractions 0 and 1 give the
// smallest and the largest value.
TEST(SweepQuantileTest, InterpolatesBetweenSortedValues)
{
    struct
    {
        std::vector<double> vecValues;
        double dFraction;
        double dExpected;
    } cases[] = {
        {{5}, 0.5, 5},
        {{3, 1, 2}, 0.5, 2},
        {{4, 1, 3, 2}, 0.5, 2.5},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.9, 9.1},
        {{10, 0}, 0, 0},
        {{10, 0}, 1, 10},
        // A NaN error sorts above every number: the median of the rest stays a number.
        {{NAN, 1, 2}, 0.5, 2},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Quantile(c.vecValues, c.dFraction), c.dExpected);
    // No values give NaN, which compares unequal even to itself, so this case needs isnan and
    // cannot stand in the table above.
    EXPECT_TRUE(std::isnan(Quantile({}, 0.5)));
}

// nMethod and nShift are indices into the settings' vecMethods and vecShifts, not a name or a
// distance in pixels. The other indices of the point stay 0; tests that need another picture or
// distortion set it on the returned row.
CSweepRow Row(int nMethod, int nShift, bool bSuccess, float fError, double dSeconds)
{
    CSweepRow row;
    row.point = {0, nShift, 0, nMethod, 0};
    row.bSuccess = bSuccess;
    row.fError = fError;
    row.dSeconds = dSeconds;
    return row;
}

class SweepSummaryTest : public testing::Test
{
protected:
    // gtest builds a new fixture for each test, so every test starts from exactly these eight
    // rows.
    SweepSummaryTest() : summary(Settings())
    {
        // register: all of shift 2, half of 8; ecc: half of 2, all of 8. Listed 8 first.
        summary.Add(Row(0, 1, true, 0.125f, 0.002));
        summary.Add(Row(0, 1, true, 0.375f, 0.004));
        summary.Add(Row(0, 0, true, 0.25f, 0.003));
        // A failed registration still counts in the error median: register's errors are 0.125,
        // 0.25, 0.375 and 9, whose median is 0.3125. Without the failure it would be 0.25.
        summary.Add(Row(0, 0, false, 9.0f, 0.005));
        summary.Add(Row(1, 1, true, 0.125f, 0.020));
        summary.Add(Row(1, 1, false, 7.0f, 0.040));
        summary.Add(Row(1, 0, true, 0.25f, 0.030));
        summary.Add(Row(1, 0, true, 0.5f, 0.030));
    }

    static CSweepSettings Settings()
    {
        CSweepSettings settings;
        // The list is out of order on purpose: index 0 means 8 px and index 1 means 2 px, so code
        // that takes the index for the size of the shift fails the tests.
        settings.vecShifts = {8, 2};
        settings.vecMethods = {"register", "ecc"};
        return settings;
    }

    CSweepSummary summary;
};

TEST_F(SweepSummaryTest, SuccessAtAndUpToEachShift)
{
    EXPECT_DOUBLE_EQ(summary.SuccessRate(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(summary.SuccessRate(0, 1), 1.0);
    // Up to 2 px holds shift 2 alone; up to 8 px both, whatever the order of the list.
    EXPECT_DOUBLE_EQ(summary.SuccessRateUpTo(0, 1), 1.0);
    // All four register rows count here, three of them successes: 3 / 4 = 0.75.
    EXPECT_DOUBLE_EQ(summary.SuccessRateUpTo(0, 0), 0.75);
    EXPECT_DOUBLE_EQ(summary.SuccessRateUpTo(1, 1), 0.5);
    EXPECT_DOUBLE_EQ(summary.SuccessRateUpTo(1, 0), 0.75);
    // A shift of -1 takes the rows of all shifts together. The errors are binary fractions, so
    // storing them as float loses nothing.
    EXPECT_DOUBLE_EQ(summary.ErrorQuantile(0, -1, 0.5), 0.3125);
    EXPECT_DOUBLE_EQ(summary.SecondsQuantile(1, 0, 0.5), 0.030);
}

// The success columns keep the order of vecShifts, 8 before 2. Each expected line ends in its
// newline, so extra text after the last column fails too.
TEST_F(SweepSummaryTest, TablePrintsEachMethodWithItsTimeRelativeToEcc)
{
    char* pBuffer = NULL;
    size_t nSize = 0;
    // open_memstream allocates the buffer itself and sets pBuffer and nSize reliably only on a
    // flush or close. The stream is therefore closed before the text is copied, and the buffer
    // freed after that.
    FILE* pStream = open_memstream(&pBuffer, &nSize);
    summary.Print(pStream);
    std::fclose(pStream);
    const std::string strTable(pBuffer, nSize);
    std::free(pBuffer);
    EXPECT_NE(strTable.find("method              <=8    <=2    median px  median ms    x ECC\n"), std::string::npos)
        << strTable;
    // Times of 2, 3, 4 and 5 ms have the median 3.5 ms; divided by the 30 ms of ecc that gives
    // 0.117.
    EXPECT_NE(strTable.find("register           75.0  100.0       0.3125      3.500    0.117\n"), std::string::npos)
        << strTable;
    EXPECT_NE(strTable.find("ecc                75.0   50.0       0.3750     30.000    1.000\n"), std::string::npos)
        << strTable;
}
}

namespace
{
// A shard may hold no registration of a method: its row shows dashes, not "nan".
TEST(SweepSummaryTableTest, MethodWithoutRowsShowsDashes)
{
    CSweepSettings settings;
    settings.vecShifts = {2};
    settings.vecMethods = {"register", "ecc"};
    CSweepSummary summary(settings);
    // Only method 1, ecc, gets a row, so register has a count of zero and nothing to take a median
    // of.
    summary.Add(Row(1, 0, true, 0.25f, 0.030));
    char* pBuffer = NULL;
    size_t nSize = 0;
    FILE* pStream = open_memstream(&pBuffer, &nSize);
    summary.Print(pStream);
    std::fclose(pStream);
    const std::string strTable(pBuffer, nSize);
    std::free(pBuffer);
    // The leading newline ties the match to the start of a table row; the four dashes stand for
    // success, error, time and ratio.
    EXPECT_NE(strTable.find("\nregister              -            -          -        -\n"), std::string::npos)
        << strTable;
    EXPECT_NE(strTable.find("\necc               100.0       0.2500     30.000    1.000\n"), std::string::npos)
        << strTable;
    EXPECT_EQ(strTable.find("nan"), std::string::npos) << strTable;
}

// Pictures are not pooled unseen: a block per picture, then the pooled one.
TEST(SweepSummaryTableTest, SeveralPicturesHaveABlockEachAndThePooledOne)
{
    CSweepSettings settings;
    settings.vecPictures = {"a.png", "b.png", "c.png"};
    settings.vecShifts = {2};
    settings.vecMethods = {"register"};
    CSweepSummary summary(settings);
    // One row object is changed and added again, so the rates below hold only if each Add records
    // the values of that moment.
    CSweepRow row = Row(0, 0, true, 0.25f, 0.002);
    summary.Add(row);
    // Index 2 is c.png; index 1, b.png, gets no row at all.
    row.point.nPicture = 2;
    row.bSuccess = false;
    row.fError = 3.0f;
    summary.Add(row);
    summary.Add(row);
    EXPECT_DOUBLE_EQ(summary.SuccessRate(0, 0, 0), 1.0);
    EXPECT_DOUBLE_EQ(summary.SuccessRate(0, 0, 2), 0.0);
    // A picture without rows has no rate: NaN, not 0, which would read as failure every time.
    EXPECT_TRUE(std::isnan(summary.SuccessRate(0, 0, 1)));
    EXPECT_DOUBLE_EQ(summary.SuccessRate(0, 0), 1.0 / 3.0);
    char* pBuffer = NULL;
    size_t nSize = 0;
    FILE* pStream = open_memstream(&pBuffer, &nSize);
    summary.Print(pStream);
    std::fclose(pStream);
    const std::string strTable(pBuffer, nSize);
    std::free(pBuffer);
    const size_t nA = strTable.find("\na.png (1 registrations):\nmethod");
    const size_t nC = strTable.find("\nc.png (2 registrations):\nmethod");
    // The title counts the pictures that have rows, 2, and not the 3 in the settings.
    const size_t nPooled = strTable.find("\npooled over the 2 pictures (3 registrations):\nmethod");
    ASSERT_NE(nA, std::string::npos) << strTable;
    ASSERT_NE(nC, std::string::npos) << strTable;
    ASSERT_NE(nPooled, std::string::npos) << strTable;
    EXPECT_LT(nA, nC);
    EXPECT_LT(nC, nPooled);
    EXPECT_EQ(strTable.find("b.png"), std::string::npos) << "a picture without rows has no block\n" << strTable;
    // This is the block of a.png. The ratio is a dash because no ecc time exists to divide by.
    EXPECT_NE(strTable.find("\nregister          100.0       0.2500      2.000        -\n"), std::string::npos)
        << strTable;
    // Only the pooled block can show 33.3, one success in three; the median of 0.25, 3 and 3 is 3.
    EXPECT_NE(strTable.find("\nregister           33.3       3.0000      2.000        -\n"), std::string::npos)
        << strTable;
}

// The 95% Wilson interval: inside [0, 1], sound at no success and at all of them.
TEST(SweepWilsonTest, IntervalsOfKnownCounts)
{
    struct
    {
        double dSuccesses, dCount, dLow, dHigh;
    } cases[] = {
        {0, 10, 0.0, 0.277533}, {10, 10, 0.722467, 1.0}, {5, 10, 0.236593, 0.763407}, {36, 40, 0.769482, 0.960420},
    };
    for (const auto& c : cases)
    {
        double dLow = 0;
        double dHigh = 0;
        WilsonInterval(c.dSuccesses, c.dCount, dLow, dHigh);
        // The expected bounds are written to six decimals, hence the tolerance. For 0 of 10 the
        // upper bound is z² / (n + z²) = 3.8415 / 13.8415 = 0.277533, and 10 of 10 mirrors it.
        EXPECT_NEAR(dLow, c.dLow, 1e-6) << c.dSuccesses << " of " << c.dCount;
        EXPECT_NEAR(dHigh, c.dHigh, 1e-6) << c.dSuccesses << " of " << c.dCount;
    }
    // Both start at 0, so the NaN check also shows that the call writes both bounds when the count
    // is zero.
    double dLow = 0;
    double dHigh = 0;
    WilsonInterval(0, 0, dLow, dHigh);
    EXPECT_TRUE(std::isnan(dLow) && std::isnan(dHigh));
}

// Distortions are compared, not pooled unseen: a block each, then the pooled one.
TEST(SweepSummaryTableTest, SeveralDistortionsHaveABlockEach)
{
    CSweepSettings settings;
    settings.vecShifts = {2};
    settings.vecMethods = {"register"};
    settings.vecDistortions = {"none", "noise=5"};
    CSweepSummary summary(settings);
    CSweepRow row = Row(0, 0, true, 0.25f, 0.002);
    summary.Add(row);
    row.point.nDistortion = 1;
    row.bSuccess = false;
    row.fError = 3.0f;
    summary.Add(row);
    // kPooled fills the picture's place so that the fourth argument can pick a single distortion.
    EXPECT_DOUBLE_EQ(summary.SuccessRate(0, 0, CSweepSummary::kPooled, 0), 1.0);
    EXPECT_DOUBLE_EQ(summary.SuccessRate(0, 0, CSweepSummary::kPooled, 1), 0.0);
    EXPECT_DOUBLE_EQ(summary.SuccessRate(0, 0), 0.5);
    char* pBuffer = NULL;
    size_t nSize = 0;
    FILE* pStream = open_memstream(&pBuffer, &nSize);
    summary.Print(pStream);
    std::fclose(pStream);
    const std::string strTable(pBuffer, nSize);
    std::free(pBuffer);
    const size_t nNone = strTable.find("\ndistortion none (1 registrations):\nmethod");
    const size_t nNoise = strTable.find("\ndistortion noise=5 (1 registrations):\nmethod");
    const size_t nPooled = strTable.find("\npooled over the 2 distortions (2 registrations):\nmethod");
    ASSERT_NE(nNone, std::string::npos) << strTable;
    ASSERT_NE(nNoise, std::string::npos) << strTable;
    ASSERT_NE(nPooled, std::string::npos) << strTable;
    EXPECT_LT(nNone, nNoise);
    EXPECT_LT(nNoise, nPooled);
    // The opening bracket limits the search to a block title, which has the count of registrations
    // after the name.
    EXPECT_EQ(strTable.find("Koala.jpg ("), std::string::npos) << "one picture has no block of its own\n" << strTable;
}
}
