// Sy/Max point-to-point: the framing (DLE frames with route, BCC or CRC, acknowledgement with
// alternating DC1/DC2, NAK and retransmission, ENQ polls) and the requests.
#pragma once
#include <cstdint>

struct LinkHandle;
struct MsgBuf;

// Framing 1, run by the reader thread.
void SyMaxRx(LinkHandle *link, uint8_t c);
int SyMaxTx(LinkHandle *link);

// Writes the route characters of route (count and drops) and the two 0xFF bytes that end them
// into the buffer's header.
void EncodeRoute(MsgBuf *buffer, const uint16_t *route);
// True when the header holds pairs of hexadecimal digits followed directly by 0xFF.
bool CheckReplyRoute(const MsgBuf *buffer);

int SyMaxRead(LinkHandle *link, int first, int count, uint16_t *values);
int SyMaxWrite(LinkHandle *link, int first, int count, const uint16_t *values);
int SyMaxReadInputRegisters(LinkHandle *link, int first, int count, uint16_t *values);
int SyMaxReadGeneralReference(LinkHandle *link, int file, int record, int count,
                              uint16_t *values);
