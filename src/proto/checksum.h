// The error checks of the serial framings.
#pragma once
#include <cstddef>
#include <cstdint>

// One step of the CRC-16 with the reflected polynomial 0xA001.
uint16_t Crc16Step(uint16_t crc, uint8_t byte);
// The CRC-16 of size bytes, starting from 0xFFFF.
uint16_t Crc16(const uint8_t *data, size_t size);
// The upper-case hexadecimal digit of a value 0 to 15.
inline char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }
