// Modbus TCP: the client connection, MBAP framing, transaction matching and socket errors.
// Everything runs on the caller's thread.
#pragma once
#include <cstdint>

struct LinkHandle;

// The largest frame any valid reply can be (a function 20 reply of 128 registers).
constexpr int TCP_REPLY_MAX = 11 + 2 * 128;

LinkHandle *OpenTcpLink(const char *host, int tcpPort, int unit);
void CloseTcpLink(LinkHandle *link);

int TcpRead(LinkHandle *link, int function, int first, int count, uint16_t *values);
int TcpWrite(LinkHandle *link, int first, int count, const uint16_t *values);
int TcpReadGeneralReference(LinkHandle *link, int file, int record, int count, uint16_t *values);
int TcpWriteGeneralReference(LinkHandle *link, int first, int count, const uint16_t *values);

// Receives one whole frame into buffer (TCP_REPLY_MAX bytes). Returns its size, or 0 with the
// error text set.
int TcpReceiveReply(LinkHandle *link, uint8_t *buffer);

// Sets the error text to prefix and the text of the socket error err (an errno value), and
// replaces the connection when the error means it is gone.
void ReportSocketError(const char *prefix, LinkHandle *link, int err);
void TcpReconnect(LinkHandle *link);
