/*
 * Builds the 256-entry table of the reflected CRC-16 with polynomial 0xA001 at compile time,
 * checked by a static_assert on entry 1; Crc16 starts at 0xFFFF and feeds each byte through
 * Crc16Step's lookup.
 */
#include "proto/checksum.h"

namespace {

struct Crc16Table {
    uint16_t entry[256];
    constexpr Crc16Table() : entry()
    {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t crc = uint16_t(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
            entry[i] = crc;
        }
    }
};

constexpr Crc16Table CRC_TABLE;
static_assert(CRC_TABLE.entry[1] == 0xC0C1);

} // namespace

uint16_t Crc16Step(uint16_t crc, uint8_t byte)
{
    return uint16_t((crc >> 8) ^ CRC_TABLE.entry[(crc ^ byte) & 0xFF]);
}

uint16_t Crc16(const uint8_t *data, size_t size)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i)
        crc = Crc16Step(crc, data[i]);
    return crc;
}
