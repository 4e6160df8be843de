#pragma once

#include <cstdio>
#include <vector>

// A series of measurements and its fixed-format report. The statistics are
// computed lazily: adding a sample invalidates them, reading one recomputes them.
class CSampleStatistics
{
public:
    CSampleStatistics();

    void AddSample(double dValue);
    void Compute();
    // Writes the five- or six-line report, each line starting with the label.
    void Print(FILE* pStream, const char* szLabel);

    int GetCount() const;
    double GetMin();
    double GetMax();
    double GetMean();
    double GetSigma();
    double GetS();
    bool IsComputed() const;

private:
    void ComputeIfStale();

    bool bComputed;
    double dMin;
    double dMax;
    double dMean;
    double dVariance;
    double dSigma;
    double dS;
    std::vector<double> vecSamples;
};
