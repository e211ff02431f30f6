/*
 * Writes Modbus request bodies into a caller's buffer, function code first and every word
 * big-endian, and returns their length. It also copies reply words back out and turns exception
 * codes into link error text. Callers' register numbers are 1-based and go on the wire one lower.
 */
#include "proto/modbus_pdu.h"

#include "link/serial_link.h"
#include "proto/error_texts.h"

int BuildReadPdu(uint8_t *out, int function, int first, int count)
{
    out[0] = uint8_t(function);
    // Register 1 is sent as address 0, so first 40 gives 0x0027.
    PutWordBE(out + 1, unsigned(first - 1));
    PutWordBE(out + 3, unsigned(count));
    return 5;
}

int BuildWritePdu(uint8_t *out, int first, int count, const uint16_t *values)
{
    out[0] = 16;
    PutWordBE(out + 1, unsigned(first - 1));
    PutWordBE(out + 3, unsigned(count));
    // The values' byte count is one byte, so 127 registers give 254.
    out[5] = uint8_t(2 * count);
    for (int i = 0; i < count; ++i)
        PutWordBE(out + 6 + 2 * i, values[i]);
    return 6 + 2 * count;
}

int BuildReadGeneralReferencePdu(uint8_t *out, int file, int record, int count)
{
    out[0] = 20;
    out[1] = 7;
    out[2] = 6;
    PutWordBE(out + 3, unsigned(file));
    PutWordBE(out + 5, unsigned(record));
    PutWordBE(out + 7, unsigned(count));
    return 9;
}

int BuildWriteGeneralReferencePdu(uint8_t *out, int first, int count, const uint16_t *values)
{
    out[0] = 21;
    // Seven bytes for the reference type, file number, record number and length, plus the values:
    // 124 registers give 255.
    out[1] = uint8_t(2 * count + 7);
    out[2] = 3;
    out[3] = 0;
    out[4] = 0;
    PutWordBE(out + 5, unsigned(first - 1));
    PutWordBE(out + 7, unsigned(count));
    for (int i = 0; i < count; ++i)
        PutWordBE(out + 9 + 2 * i, values[i]);
    return 9 + 2 * count;
}

void CopyWordsBE(const uint8_t *p, int count, uint16_t *values)
{
    for (int i = 0; i < count; ++i)
        values[i] = GetWordBE(p + 2 * i);
}

void SetModbusExceptionError(LinkHandle *link, unsigned code)
{
    if (const char *text = ModbusExceptionMessage(code))
        SetLinkError(link, "Modbus error reply %u %s", code, text);
    else
        SetLinkError(link, "Modbus error reply %u ", code);
}
