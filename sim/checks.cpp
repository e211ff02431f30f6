/*
 * Computes the reflected CRC-16 a bit at a time; Crc16 folds Crc16Step over a buffer, continuing
 * from the given value.
 */
#include "checks.h"

namespace sim {

uint16_t Crc16Step(uint16_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    return crc;
}

uint16_t Crc16(const uint8_t *bytes, size_t count, uint16_t crc)
{
    for (size_t i = 0; i < count; ++i)
        crc = Crc16Step(crc, bytes[i]);
    return crc;
}

} // namespace sim
