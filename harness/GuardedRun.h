#pragma once

#include <functional>

// Runs fnRun. Whatever OpenCV or the standard library throws out of it (memory, a size
// beyond OpenCV's int fields) is said in one line on the console instead of ending the
// program with an abort; false then.
bool RunGuarded(const std::function<void()>& fnRun);
