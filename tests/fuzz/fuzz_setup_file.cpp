// Setup files as a damaged or hostile file may hold them: decoding a record and encoding it
// again gives back every byte, and nothing reads or writes outside the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/setup_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < SETUP_RECORD_SIZE)
        return 0;
    SetupRecord record = DecodeSetup(data);
    uint8_t again[SETUP_RECORD_SIZE];
    EncodeSetup(record, again);
    if (std::memcmp(again, data, SETUP_RECORD_SIZE) != 0)
        std::abort();
    return 0;
}
