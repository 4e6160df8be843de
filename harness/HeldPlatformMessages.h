#pragma once

#include <QtGlobal>

// Holds back what Qt logs while it starts its window platform, so that the program can
// decide afterwards: printed as usual, in order, when the object goes, unless dropped
// because the program says in its own words what happened. One object at a time.
class CHeldPlatformMessages
{
public:
    CHeldPlatformMessages();
    ~CHeldPlatformMessages();
    CHeldPlatformMessages(const CHeldPlatformMessages&) = delete;
    CHeldPlatformMessages& operator=(const CHeldPlatformMessages&) = delete;

    void Drop();

private:
    QtMessageHandler pPrevious;
};
