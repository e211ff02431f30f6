// The picker's name patterns: any pattern against any name, split at the first zero byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t split = input.find('\0');
    std::string pattern = input.substr(0, split);
    std::string name = split == std::string::npos ? "" : input.substr(split + 1);
    MatchPattern(pattern.c_str(), name.c_str());
    return 0;
}
