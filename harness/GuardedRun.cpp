/*
 * Runs a callable and turns exceptions into a console line and false; the OpenCV and memory
 * handlers stand before std::exception, their base, which would otherwise catch them.
 */
#include "GuardedRun.h"

#include <exception>
#include <new>

#include <opencv2/core.hpp>

#include "Console.h"

bool RunGuarded(const std::function<void()>& fnRun)
{
    try
    {
        fnRun();
        return true;
    }
    catch (const cv::Exception& e)
    {
        ConsolePrint("Error: OpenCV failed (%s): %s.\n", e.func.c_str(), e.err.c_str());
    }
    catch (const std::bad_alloc&)
    {
        ConsolePrint("Error: out of memory.\n");
    }
    catch (const std::exception& e)
    {
        ConsolePrint("Error: %s.\n", e.what());
    }
    return false;
}
