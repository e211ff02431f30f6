/*
 * Dispatches one Modbus request PDU by its function code to a handler that checks the length and
 * fields, calls the register map and builds the reply in place. Each handler returns an exception
 * code. ServeModbus turns a nonzero code into a two-byte exception reply and counts the request in
 * the requester's statistics block as an illegal request, a write or a read; requests from the
 * Ethernet port go to the local counters. Wire addresses are zero-based, so every handler adds 1
 * to reach the map's register number.
 */
#include "modbus_pdu.h"

namespace sim {
namespace {

constexpr uint8_t REFERENCE_FILE = 6;
constexpr uint8_t REFERENCE_REGISTERS = 3;
constexpr size_t SUBREQUEST_SIZE = 7;

void Exception(uint8_t function, uint8_t code, std::vector<uint8_t> &reply)
{
    // The reply is the function code with bit 7 set, then the code: function 3 refused with code 2
    // answers 0x83 0x02.
    reply.assign({uint8_t(function | 0x80), code});
}

uint8_t ReadRegisters(RegisterMap &map, const uint8_t *pdu, size_t length, const Requester &who,
                      std::vector<uint8_t> &reply)
{
    // A read request is function, first address and count: exactly 5 bytes.
    if (length != 5)
        return EX_ILLEGAL_VALUE;
    uint32_t first = LoadBe16(pdu + 1) + 1u;
    uint32_t count = LoadBe16(pdu + 3);
    // At most 125 registers keeps the byte count 2 * count (250) within the single byte that
    // carries it.
    if (count < 1 || count > MAX_READ_COUNT)
        return EX_ILLEGAL_VALUE;
    uint16_t values[MAX_READ_COUNT];
    if (uint8_t ex = map.Read(first, count, who, values))
        return ex;
    // The reply is function, byte count, then each value high byte first.
    reply.assign({pdu[0], uint8_t(2 * count)});
    for (uint32_t i = 0; i < count; ++i)
        AppendBe16(reply, values[i]);
    return EX_NONE;
}

uint8_t WriteSingle(RegisterMap &map, const uint8_t *pdu, size_t length, const Requester &who,
                    std::vector<uint8_t> &reply)
{
    if (length != 5)
        return EX_ILLEGAL_VALUE;
    uint16_t value = LoadBe16(pdu + 3);
    if (uint8_t ex = map.Write(LoadBe16(pdu + 1) + 1u, 1, &value, who))
        return ex;
    // A good single write is answered by echoing function, address and value.
    reply.assign(pdu, pdu + 5);
    return EX_NONE;
}

uint8_t WriteMultiple(RegisterMap &map, const uint8_t *pdu, size_t length, const Requester &who,
                      std::vector<uint8_t> &reply)
{
    if (length < 6)
        return EX_ILLEGAL_VALUE;
    uint32_t first = LoadBe16(pdu + 1) + 1u;
    uint32_t count = LoadBe16(pdu + 3);
    // The byte count must be 2 * count and the PDU exactly 6 + 2 * count long: count 2 needs
    // pdu[5] == 4 and length 10.
    if (count < 1 || count > MAX_WRITE_COUNT || pdu[5] != 2 * count || length != 6 + 2 * count)
        return EX_ILLEGAL_VALUE;
    uint16_t values[MAX_WRITE_COUNT];
    for (uint32_t i = 0; i < count; ++i)
        values[i] = LoadBe16(pdu + 6 + 2 * i);
    if (uint8_t ex = map.Write(first, count, values, who))
        return ex;
    // The reply echoes only function, first address and count.
    reply.assign(pdu, pdu + 5);
    return EX_NONE;
}

// Read general reference: any number of sub-requests, each answered in order.
uint8_t ReadFile(RegisterMap &map, const uint8_t *pdu, size_t length, std::vector<uint8_t> &reply)
{
    // pdu[1] is the byte count of the sub-requests and must be a whole, nonzero multiple of 7:
    // length 16 gives pdu[1] == 14, two sub-requests.
    if (length < 2 || pdu[1] != length - 2 || pdu[1] < SUBREQUEST_SIZE || pdu[1] % SUBREQUEST_SIZE)
        return EX_ILLEGAL_VALUE;
    reply.assign({pdu[0], 0});
    for (size_t at = 2; at < length; at += SUBREQUEST_SIZE) {
        const uint8_t *sub = pdu + at;
        // A sub-request holds reference type, file number at offset 1, record number at 3 and
        // register count at 5.
        uint32_t count = LoadBe16(sub + 5);
        if (sub[0] != REFERENCE_FILE)
            return EX_ILLEGAL_ADDRESS;
        // Each sub-reply adds a length byte, a reference byte and 2 * count data bytes; a request
        // whose answers would pass 253 bytes is refused.
        if (count < 1 || reply.size() + 2 + 2 * count > MAX_PDU)
            return EX_ILLEGAL_VALUE;
        uint16_t values[MAX_PDU / 2];
        if (uint8_t ex = map.ReadFile(LoadBe16(sub + 1), LoadBe16(sub + 3), count, values))
            return ex;
        reply.push_back(uint8_t(1 + 2 * count));
        reply.push_back(REFERENCE_FILE);
        for (uint32_t i = 0; i < count; ++i)
            AppendBe16(reply, values[i]);
    }
    // The overall length is known only after every sub-reply, so it is filled in last.
    reply[1] = uint8_t(reply.size() - 2);
    return EX_NONE;
}

// Write general reference: reference type 3 addresses the registers (file 0, record = first
// register - 1); the files of reference type 6 are the module's read-only references.
uint8_t WriteFile(RegisterMap &map, const uint8_t *pdu, size_t length, const Requester &who,
                  std::vector<uint8_t> &reply)
{
    // The shortest request has one 7-byte header and one 2-byte value.
    if (length < 2 || pdu[1] != length - 2 || pdu[1] < SUBREQUEST_SIZE + 2)
        return EX_ILLEGAL_VALUE;
    // Check every sub-request before the first write, so a refused request changes nothing.
    for (int pass = 0; pass < 2; ++pass) {
        size_t at = 2;
        while (at < length) {
            if (length - at < SUBREQUEST_SIZE)
                return EX_ILLEGAL_VALUE;
            const uint8_t *sub = pdu + at;
            uint32_t count = LoadBe16(sub + 5);
            // The values of a sub-request must fit in the bytes that remain after its header.
            if (count < 1 || count > MAX_WRITE_COUNT || length - at - SUBREQUEST_SIZE < 2 * count)
                return EX_ILLEGAL_VALUE;
            if (sub[0] != REFERENCE_REGISTERS || LoadBe16(sub + 1) != 0)
                return EX_ILLEGAL_ADDRESS;
            uint32_t first = LoadBe16(sub + 3) + 1u;
            // The whole range, not only its first register, must end at or below LAST_REGISTER.
            if (first + count - 1 > LAST_REGISTER)
                return EX_ILLEGAL_ADDRESS;
            if (pass == 1) {
                uint16_t values[MAX_WRITE_COUNT];
                for (uint32_t i = 0; i < count; ++i)
                    values[i] = LoadBe16(sub + SUBREQUEST_SIZE + 2 * i);
                if (uint8_t ex = map.Write(first, count, values, who))
                    return ex;
            }
            // The next sub-request starts after this one's header and its 2 * count value bytes.
            at += SUBREQUEST_SIZE + 2 * count;
        }
    }
    // A good write is answered by echoing the whole request.
    reply.assign(pdu, pdu + length);
    return EX_NONE;
}

bool IsWrite(uint8_t function)
{
    return function == FC_WRITE_SINGLE || function == FC_WRITE_MULTIPLE || function == FC_WRITE_FILE;
}

} // namespace

void ServeModbus(RegisterMap &map, const uint8_t *pdu, size_t length, const Requester &who,
                 std::vector<uint8_t> &reply)
{
    reply.clear();
    if (length == 0) {
        // With no function code to echo, the exception carries function 0.
        Exception(0, EX_ILLEGAL_FUNCTION, reply);
        return;
    }
    uint8_t function = pdu[0];
    // Any function code not listed below keeps this code and is answered with an illegal-function
    // exception.
    uint8_t ex = EX_ILLEGAL_FUNCTION;
    switch (function) {
    case FC_READ_HOLDING:
    case FC_READ_INPUT:
        ex = ReadRegisters(map, pdu, length, who, reply);
        break;
    case FC_WRITE_SINGLE:
        ex = WriteSingle(map, pdu, length, who, reply);
        break;
    case FC_WRITE_MULTIPLE:
        ex = WriteMultiple(map, pdu, length, who, reply);
        break;
    case FC_READ_FILE:
        ex = ReadFile(map, pdu, length, reply);
        break;
    case FC_WRITE_FILE:
        ex = WriteFile(map, pdu, length, who, reply);
        break;
    default:
        break;
    }
    bool ethernet = who.port == STAT_ETHERNET;
    if (ex != EX_NONE) {
        Exception(function, ex, reply);
        map.Count(who.port, SW_ILLEGAL_REQUESTS);
    } else if (IsWrite(function)) {
        map.Count(who.port, ethernet ? SW_LOCAL_WRITES : SW_WRITES);
    } else {
        map.Count(who.port, ethernet ? SW_LOCAL_READS : SW_READS);
    }
}

} // namespace sim
