// Register access: the operations every command uses on the open link, whatever its kind.
// Registers are numbered from 1. Results are non-zero for success and 0 for failure, with the
// failure's text in LinkErrorText; an invalid handle fails at once and leaves no text.
#pragma once
#include <cstdint>

#include "ui/number_list.h"

struct LinkHandle;

// Called about every 10 ms while a request waits for its reply; 0 aborts the wait.
using IdleRoutine = int (*)(uint32_t userWord);

// Holding registers first .. first + count - 1 (count 1 to 128).
int ReadRegisters(LinkHandle *link, int first, int count, uint16_t *values);
int WriteRegisters(LinkHandle *link, int first, int count, const uint16_t *values);
// Modbus read general reference (function 20), reference type 6.
int ReadGeneralReference(LinkHandle *link, int file, int record, int count, uint16_t *values);
// Input registers; the second argument is not used.
int ReadInputRegisters(LinkHandle *link, int ignored, int first, int count, uint16_t *values);
// Modbus write general reference (function 21), reference type 3, file 0.
int WriteInputRegisters(LinkHandle *link, int first, int count, const uint16_t *values);

// Opening a link; null when it cannot be opened. Port names are those the user knows
// ("COM1", "com1", "ttyUSB0"). A route is a count and up to eight drops.
LinkHandle *OpenSyMaxLink(const char *port, int netToNet, const NumberList &route);
LinkHandle *OpenGatewayLink(const char *port, const NumberList &route);
LinkHandle *OpenModbusRtuLink(const char *port, int drop);
LinkHandle *OpenModbusAsciiLink(const char *port, int drop);
LinkHandle *OpenModbusTcpLink(const char *host, int tcpPort, int unit);

// Ends the link and frees its record; the handle is invalid afterwards. Returns 1 (0 for an
// invalid handle).
int CloseLink(LinkHandle *link);

// Installs the idle routine and its user word; null installs the default routine (which never
// aborts) and keeps the user word. Returns 1.
int SetIdleCallback(LinkHandle *link, IdleRoutine routine, uint32_t userWord);

// The text of the link's last failure; "Handle not valid" for an empty or closed handle.
const char *LinkErrorText(LinkHandle *link);

// Sy/Max options: CRC instead of BCC, priority opcodes. Returns 1 (0 for an invalid handle).
int SetLinkOptions(LinkHandle *link, int crc, int priority);

// Applies the line settings to a serial link (parity code 0 none, 1 even, 2 odd, 3 space,
// 4 mark, others keep the parity; stop bits 2 gives two, else one) and the reply timeout in
// ticks of 10 ms to any link. Returns 1 (0 for an invalid handle).
int SetSerialParams(LinkHandle *link, long baud, int parity, int stopBits, int replyTimeout,
                    int dataBits);

// True while the handle names an open link.
bool IsLinkValid(LinkHandle *link);
