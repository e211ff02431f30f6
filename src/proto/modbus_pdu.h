// Modbus request bodies (function code first), shared by the serial and TCP masters.
#pragma once
#include <cstdint>

// The most registers a write can carry: its byte count is a single byte, 2 × count for
// function 16 and 2 × count + 7 for function 21. Anything more could not be framed.
constexpr int MODBUS_WRITE_MAX = 127;
constexpr int MODBUS_WRITE_REFERENCE_MAX = 124;

// Each writes the request's protocol data unit into out and returns its length.
int BuildReadPdu(uint8_t *out, int function, int first, int count);
int BuildWritePdu(uint8_t *out, int first, int count, const uint16_t *values);
int BuildReadGeneralReferencePdu(uint8_t *out, int file, int record, int count);
int BuildWriteGeneralReferencePdu(uint8_t *out, int first, int count, const uint16_t *values);

// Big-endian words.
inline void PutWordBE(uint8_t *p, unsigned v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline uint16_t GetWordBE(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// Copies count big-endian words from p into values.
void CopyWordsBE(const uint8_t *p, int count, uint16_t *values);

// "Modbus error reply %u " followed by the exception's text for codes 1 to 12.
void SetModbusExceptionError(struct LinkHandle *link, unsigned code);
