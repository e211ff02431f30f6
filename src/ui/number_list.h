// A short list of numbers, as forms edit it and the setup record stores it.
#pragma once
#include <cstdint>

constexpr int NUMBER_LIST_MAX = 8;

struct NumberList {
    uint16_t count = 0;                    // 0 to NUMBER_LIST_MAX
    uint16_t values[NUMBER_LIST_MAX] = {};
};
