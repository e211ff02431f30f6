// The Net-to-Net gateway: text command lines ("A" route, "R" read, "W" write) and the line
// framing of the serial engine.
#pragma once
#include <cstdint>

struct LinkHandle;
struct MsgBuf;

// Framing 2, run by the reader thread.
void GatewayRx(LinkHandle *link, uint8_t c);
int GatewayTx(LinkHandle *link);

int GatewayRead(LinkHandle *link, int first, int count, uint16_t *values);
int GatewayWrite(LinkHandle *link, int first, int count, const uint16_t *values);

// Reads up to count numbers from a reply line; returns how many were read.
int ParseGatewayNumbers(const MsgBuf *line, int count, uint16_t *values);
