// Frame checks of the module's serial protocols.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

// CRC-16 with the reflected polynomial 0xA001, continued from crc (start with 0xFFFF).
uint16_t Crc16(const uint8_t *bytes, size_t count, uint16_t crc = 0xFFFF);
uint16_t Crc16Step(uint16_t crc, uint8_t byte);

} // namespace sim
