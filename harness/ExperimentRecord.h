#pragma once

// The outcome of one experiment of the performance test, as the CSV table and the
// reproduction tests read it.
struct CExperimentRecord
{
    int nPass;
    int nExperiment;
    float fTrueAngle;
    float fTrueOffsX;
    float fTrueOffsY;
    float fEstimatedAngle;
    float fEstimatedOffsX;
    float fEstimatedOffsY;
    float fAccuracy;
    int nIters;
    bool bRegistered;
    // Seconds of processor time spent in the registration.
    double dTime;
};
