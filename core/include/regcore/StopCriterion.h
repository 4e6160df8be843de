#pragma once

// Verdict of the inner and outer stop tests of a registration.
enum StopCriterion
{
    NONE = 0,
    ACCURACY_REACHED = 1,
    MAX_ITERS_REACHED = 2,
    OSCILLATION = 3
};
