// The serial link engine: message buffers and queues, the reader thread that runs a link's
// framing one character at a time, the transmit pump and the reply wait.
#pragma once
#include <atomic>
#include <cstdint>

#include "link/link_handle.h"

// Free message buffers shared by all links. Every serial link opened adds three.
extern MsgQueue FreePool;

// Ticks left of the reply wait that is running; the reader thread may set it to 0 to end the
// wait at once (use EndReplyWait for that).
extern std::atomic<int> ReplyCountdown;

// Removes and returns the head of queue, or null. Holds the link's lock (the pool's own lock
// for FreePool).
MsgBuf *QueueGet(LinkHandle *link, MsgQueue &queue);

// Appends buffer at the tail of queue, waking a reply wait when queue is the link's reply queue.
void QueuePut(LinkHandle *link, MsgQueue &queue, MsgBuf *buffer);

// Opens the serial port name (as the user knows it: "COM1", "com1", "ttyUSB0"), starts its
// reader thread and adds three buffers to the FreePool. With netToNet the route gets the Net-to-Net
// first drop in front (more than 7 drops: no link). Packet mode (gateway and Modbus framings)
// reads and writes up to 258 bytes at a time and raises RTS only while transmitting; without
// it (Sy/Max) 8 bytes at a time and RTS on. framing is in force before any byte is received.
// Returns null when the link cannot be opened.
LinkHandle *OpenSerialLink(const char *name, int netToNet, const uint16_t route[ROUTE_WORDS],
                           int packetMode, uint8_t framing = FR_SYMAX);

// Queues buffer for sending and kicks the transmitter; returns 1.
int SubmitMessage(LinkHandle *link, MsgBuf *buffer);

// The next received message, waiting up to ticks of 10 ms (0: no wait). Calls the idle routine
// at least every tick while waiting; a zero result ends the wait with "Application idle abort".
MsgBuf *WaitReply(LinkHandle *link, int ticks);

// Gives every buffer of the reply and send queues back to the FreePool.
void FlushLinkQueues(LinkHandle *link);

// Starts the transmitter if no write is in progress.
void KickTransmit(LinkHandle *link);

// Drops the sent bytes from the transmit buffer, refills it from the link's TxProducer and
// hands the fill to the device.
void PumpTransmit(LinkHandle *link, int sent);

// Ends the running reply wait at once (reader thread side).
void EndReplyWait(LinkHandle *link);

// Stops the reader thread, closes the port, and gives the link's buffers back to the FreePool.
// The record itself stays for the caller to free.
void CloseSerialLink(LinkHandle *link);

// Applies link->settings to the open port (and the RTS mode of the link's packet mode).
bool ApplyLinkSettings(LinkHandle *link);

// A buffer from the FreePool with its length cleared, or null when the pool is empty.
MsgBuf *TakeBuffer(LinkHandle *link);
// A buffer for a request. When the pool is empty: the error text "Buffer shortage, try again",
// the link's queues flushed, and null.
MsgBuf *TakeRequestBuffer(LinkHandle *link);
// Gives a buffer back to the FreePool (null is ignored).
void ReturnBuffer(LinkHandle *link, MsgBuf *buffer);

// Formats the link's error text.
void SetLinkError(LinkHandle *link, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The idle routine of a new link: never asks to abort.
int DefaultIdle(uint32_t userWord);

// Number of buffers in the FreePool.
int FreePoolCount();
// Frees every buffer of the FreePool (no link may be open). Puts the engine back to its start.
void ResetFreePool();

// Microseconds since an arbitrary start (monotonic).
uint64_t MonotonicMicros();

// Opens the port again after the device went away (an adapter plugged back in). True when the
// port is open.
bool EnsurePortOpen(LinkHandle *link);
