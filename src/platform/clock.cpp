/*
 * Converts CLOCK_MONOTONIC seconds and nanoseconds into whole milliseconds.
 */
#include "platform/clock.h"

#include <time.h>

uint64_t MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}
