// Monotonic time in microseconds: every deadline of the simulator is kept in this unit.
#pragma once
#include <cstdint>
#include <ctime>

namespace sim {

using Micros = int64_t;
constexpr Micros NEVER = INT64_MAX;

inline Micros NowMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Micros(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace sim
