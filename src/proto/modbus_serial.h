// Modbus RTU and ASCII masters on a serial link: the two framings and the requests.
#pragma once
#include <cstdint>

struct LinkHandle;

// Framing 5 (RTU) and 6 (ASCII), run by the reader thread.
void RtuRx(LinkHandle *link, uint8_t c);
int RtuTx(LinkHandle *link);
void RtuEndOfFrame(LinkHandle *link);
void AsciiRx(LinkHandle *link, uint8_t c);
int AsciiTx(LinkHandle *link);

// Requests; function is 3 (holding) or 4 (input) for the read.
int ModbusSerialRead(LinkHandle *link, int function, int first, int count, uint16_t *values);
int ModbusSerialWrite(LinkHandle *link, int first, int count, const uint16_t *values);
int ModbusSerialReadGeneralReference(LinkHandle *link, int file, int record, int count,
                                     uint16_t *values);
int ModbusSerialWriteGeneralReference(LinkHandle *link, int first, int count,
                                      const uint16_t *values);
