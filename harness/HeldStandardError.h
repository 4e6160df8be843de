#pragma once

#include <cstdio>

// Holds back what is written to standard error while the window platform starts: Qt's
// messages and the lines the X libraries print themselves ("Invalid MIT-MAGIC-COOKIE-1
// key"). Written out as it came when the object goes, unless dropped because the program
// says in its own words what happened. Where no file can hold it, nothing is held back.
class CHeldStandardError
{
public:
    CHeldStandardError();
    ~CHeldStandardError();
    CHeldStandardError(const CHeldStandardError&) = delete;
    CHeldStandardError& operator=(const CHeldStandardError&) = delete;

    void Drop() { bDropped = true; }

private:
    FILE* pHeld;
    int nSaved;
    bool bDropped;
};
