// The sample statistics of a series and its fixed-format report. The performance
// test's report files are compared byte for byte, so the report text is checked
// exactly here, double spaces included.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SampleStatistics.h"

namespace
{
// The label of the run-time series, misspelt as the reports must keep it (their readers match on it).
const char* const kTimeLabel = "Image regisgration time";

// Closes its stream on scope exit.
class CTempStream
{
public:
    CTempStream() : pStream(std::tmpfile()) {}
    ~CTempStream()
    {
        if (pStream != NULL)
            std::fclose(pStream);
    }
    CTempStream(const CTempStream&) = delete;
    CTempStream& operator=(const CTempStream&) = delete;

    FILE* Get() const { return pStream; }

    // Everything written so far.
    std::string Text() const
    {
        std::fflush(pStream);
        std::rewind(pStream);
        std::string strText;
        char szBuffer[256];
        size_t nRead;
        while ((nRead = std::fread(szBuffer, 1, sizeof(szBuffer), pStream)) > 0)
            strText.append(szBuffer, nRead);
        return strText;
    }

private:
    FILE* pStream;
};

std::string Report(CSampleStatistics& stats, const char* szLabel)
{
    CTempStream stream;
    EXPECT_TRUE(stream.Get() != NULL);
    if (stream.Get() == NULL)
        return std::string();
    stats.Print(stream.Get(), szLabel);
    return stream.Text();
}

CSampleStatistics MakeSeries(const std::vector<double>& vecSamples)
{
    CSampleStatistics stats;
    for (double dValue : vecSamples)
        stats.AddSample(dValue);
    return stats;
}

// ---------------------------------------------------------------------------
// Report text

// Expected reports, derived by hand:
//   3, 5, 4: E = 4, squared deviations 1 + 1 + 0 = 2, sigma = sqrt(2 / 3) = 0.816497,
//            s = sqrt(2 / 2) = 1.
//   1234567, 0.000125: %g keeps six significant digits and switches to an exponent
//            for large values: E = 617283.5000625 -> 617284, sigma = E - 0.000125
//            -> 617283, s = sigma*sqrt(2) = 872970.70 -> 872971.
TEST(SampleStatisticsReportTest, PrintsTheFixedFormatForEachSampleSize)
{
    struct
    {
        const char* szName;
        std::vector<double> vecSamples;
        const char* szExpected;
    } vecCases[] = {
        {"no samples",
         {},
         "Image regisgration time sample size (N) = 0\n"
         "Image regisgration time minimum value  (min) = n/a\n"
         "Image regisgration time maximum value  (max) = n/a\n"
         "Image regisgration time mean value  (E) = n/a\n"
         "Image regisgration time sample central moments are not available\n"},
        {"one sample",
         {7},
         "Image regisgration time sample size (N) = 1\n"
         "Image regisgration time minimum value  (min) = 7\n"
         "Image regisgration time maximum value  (max) = 7\n"
         "Image regisgration time mean value  (E) = 7\n"
         "Image regisgration time sample central moments are not available\n"},
        {"three samples",
         {3, 5, 4},
         "Image regisgration time sample size (N) = 3\n"
         "Image regisgration time minimum value  (min) = 3\n"
         "Image regisgration time maximum value  (max) = 5\n"
         "Image regisgration time mean value  (E) = 4\n"
         "Image regisgration time std. dev. (sigma) = 0.816497\n"
         "Image regisgration time sample std. dev (s) = 1\n"},
        {"equal samples",
         {2.5, 2.5, 2.5},
         "Image regisgration time sample size (N) = 3\n"
         "Image regisgration time minimum value  (min) = 2.5\n"
         "Image regisgration time maximum value  (max) = 2.5\n"
         "Image regisgration time mean value  (E) = 2.5\n"
         "Image regisgration time std. dev. (sigma) = 0\n"
         "Image regisgration time sample std. dev (s) = 0\n"},
        {"far apart magnitudes",
         {1234567, 0.000125},
         "Image regisgration time sample size (N) = 2\n"
         "Image regisgration time minimum value  (min) = 0.000125\n"
         "Image regisgration time maximum value  (max) = 1.23457e+06\n"
         "Image regisgration time mean value  (E) = 617284\n"
         "Image regisgration time std. dev. (sigma) = 617283\n"
         "Image regisgration time sample std. dev (s) = 872971\n"},
    };
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(c.szName);
        CSampleStatistics stats = MakeSeries(c.vecSamples);
        EXPECT_EQ(c.szExpected, Report(stats, kTimeLabel));
    }
}

// The label is text, not a format: a '%' in it is printed as it stands.
TEST(SampleStatisticsReportTest, PrintsTheLabelVerbatim)
{
    CSampleStatistics stats = MakeSeries({1, 2});
    EXPECT_EQ("100% [px] sample size (N) = 2\n"
              "100% [px] minimum value  (min) = 1\n"
              "100% [px] maximum value  (max) = 2\n"
              "100% [px] mean value  (E) = 1.5\n"
              "100% [px] std. dev. (sigma) = 0.5\n"
              "100% [px] sample std. dev (s) = 0.707107\n",
              Report(stats, "100% [px]"));
}

// A report leaves the stream open and positioned after what it wrote, so that
// several series can share one file.
TEST(SampleStatisticsReportTest, ReportsAppendToTheSameStream)
{
    CSampleStatistics statsA = MakeSeries({7});
    CSampleStatistics statsB;
    CTempStream stream;
    ASSERT_TRUE(stream.Get() != NULL);
    statsA.Print(stream.Get(), "A");
    statsB.Print(stream.Get(), "B");
    EXPECT_EQ("A sample size (N) = 1\n"
              "A minimum value  (min) = 7\n"
              "A maximum value  (max) = 7\n"
              "A mean value  (E) = 7\n"
              "A sample central moments are not available\n"
              "B sample size (N) = 0\n"
              "B minimum value  (min) = n/a\n"
              "B maximum value  (max) = n/a\n"
              "B mean value  (E) = n/a\n"
              "B sample central moments are not available\n",
              stream.Text());
}

// ---------------------------------------------------------------------------
// Lazy computation

// A report or a read must not freeze the statistics: a sample added after one shows
// in the next, however few samples there were.
TEST(SampleStatisticsCacheTest, SampleAddedAfterAReportShowsInTheNext)
{
    CSampleStatistics stats = MakeSeries({3, 5, 4});
    EXPECT_EQ("t sample size (N) = 3\n"
              "t minimum value  (min) = 3\n"
              "t maximum value  (max) = 5\n"
              "t mean value  (E) = 4\n"
              "t std. dev. (sigma) = 0.816497\n"
              "t sample std. dev (s) = 1\n",
              Report(stats, "t"));

    // 3, 5, 4, 8: E = 5, squared deviations 4 + 0 + 1 + 9 = 14, sigma = sqrt(14 / 4)
    // = 1.87083, s = sqrt(14 / 3) = 2.16025.
    stats.AddSample(8);
    EXPECT_EQ("t sample size (N) = 4\n"
              "t minimum value  (min) = 3\n"
              "t maximum value  (max) = 8\n"
              "t mean value  (E) = 5\n"
              "t std. dev. (sigma) = 1.87083\n"
              "t sample std. dev (s) = 2.16025\n",
              Report(stats, "t"));
    EXPECT_EQ(8.0, stats.GetMax());
}

TEST(SampleStatisticsCacheTest, FewerThanTwoSamplesArePickedUpAfterEveryRead)
{
    CSampleStatistics stats;
    Report(stats, "t");

    stats.AddSample(7);
    Report(stats, "t");
    // Exact: the single sample itself.
    EXPECT_EQ(7.0, stats.GetMin());
    EXPECT_EQ(7.0, stats.GetMax());
    EXPECT_EQ(7.0, stats.GetMean());

    stats.AddSample(9);
    EXPECT_EQ(9.0, stats.GetMax());
    EXPECT_EQ(8.0, stats.GetMean());
    EXPECT_EQ(1.0, stats.GetSigma());

    stats.AddSample(2);
    EXPECT_EQ(2.0, stats.GetMin());
    EXPECT_EQ(6.0, stats.GetMean());
}

// ---------------------------------------------------------------------------
// The statistics themselves

// Hand-derived values. Minimum and maximum must come from the samples, wherever
// they stand, never from a zero start; the spread is taken about the mean in a
// second pass, so a large common offset costs no precision.
TEST(SampleStatisticsValuesTest, ComputesMinMaxMeanAndBothDeviations)
{
    const double dSqrtTwoThirds = std::sqrt(2.0 / 3.0);
    struct
    {
        const char* szName;
        std::vector<double> vecSamples;
        double dMin, dMax, dMean, dSigma, dS;
    } vecCases[] = {
        // Squared deviations 1 + 1 + 0 = 2.
        {"3, 5, 4", {3, 5, 4}, 3, 5, 4, dSqrtTwoThirds, 1},
        {"all negative", {-3, -5, -4}, -5, -3, -4, dSqrtTwoThirds, 1},
        // E = 15 / 4; squared deviations 1.5625 + 22.5625 + 27.5625 + 3.0625 = 54.75.
        {"extremes inside", {5, -1, 9, 2}, -1, 9, 3.75, std::sqrt(54.75 / 4), std::sqrt(54.75 / 3)},
        // E = 1.5; squared deviations 0.25 + 0.25 = 0.5.
        {"two samples", {1, 2}, 1, 2, 1.5, 0.5, std::sqrt(0.5)},
        // Deviations exactly -1, 1, 0 about 1e9 + 4; a sum of squares of the raw
        // samples (about 3e18) would lose them entirely.
        {"large common offset", {1e9 + 3, 1e9 + 5, 1e9 + 4}, 1e9 + 3, 1e9 + 5, 1e9 + 4, dSqrtTwoThirds, 1},
        {"equal samples", {2.5, 2.5, 2.5}, 2.5, 2.5, 2.5, 0, 0},
    };
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(c.szName);
        CSampleStatistics stats = MakeSeries(c.vecSamples);
        EXPECT_EQ((int)c.vecSamples.size(), stats.GetCount());
        // Minimum and maximum are samples, and these means are exact in double.
        EXPECT_EQ(c.dMin, stats.GetMin());
        EXPECT_EQ(c.dMax, stats.GetMax());
        EXPECT_EQ(c.dMean, stats.GetMean());
        EXPECT_DOUBLE_EQ(c.dSigma, stats.GetSigma());
        EXPECT_DOUBLE_EQ(c.dS, stats.GetS());
    }
}
}
