// Monotonic time for tick counting and time-outs.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary start, never going backwards.
uint64_t MonotonicMs();

// Link time is counted in ticks of 10 ms.
constexpr int TICK_MS = 10;
