// The module's Modbus application layer: one request PDU (function code first) in, one reply
// PDU out. Shared by every link that carries Modbus: TCP, RTU, ASCII and Modbus inside Sy/Max.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "register_map.h"

namespace sim {

constexpr uint8_t FC_READ_HOLDING = 3;
constexpr uint8_t FC_READ_INPUT = 4;
constexpr uint8_t FC_WRITE_SINGLE = 6;
constexpr uint8_t FC_WRITE_MULTIPLE = 16;
constexpr uint8_t FC_READ_FILE = 20;
constexpr uint8_t FC_WRITE_FILE = 21;

constexpr uint32_t MAX_READ_COUNT = 125;
constexpr uint32_t MAX_WRITE_COUNT = 123;
constexpr size_t MAX_PDU = 253;

// Serves the request and fills reply (an exception reply when refused). Counts the request in
// the requester's statistics block.
void ServeModbus(RegisterMap &map, const uint8_t *pdu, size_t length, const Requester &who,
                 std::vector<uint8_t> &reply);

inline uint16_t LoadBe16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline void AppendBe16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

} // namespace sim
