/*
 * Runs a Modbus RTU or ASCII master over a serial link. Each call to a Tx function hands out the
 * next character of the request waiting in sendQueue. The Rx functions build reply frames byte by
 * byte and queue each frame whose checksum holds on replyQueue; RTU frames end at RtuEndOfFrame.
 * On the caller's side each request builds its PDU, and Exchange submits it and waits; the caller
 * then checks opcode and size before copying values. While awaitingReply is zero, every received
 * byte is dropped.
 */
#include "proto/modbus_serial.h"

#include <cstring>

#include "link/serial_link.h"
#include "proto/checksum.h"
#include "proto/modbus_pdu.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
// Two hex digits per byte, so an ASCII frame fits the same MSG_DATA_USED bytes as RTU, its address
// and LRC included.
constexpr int ASCII_DIGITS_ALLOWED = 2 * MSG_DATA_USED;

// Receive states shared by both framings.
enum : uint8_t {
    RX_START = 0,
    RX_IN_FRAME = 1,
    RX_SKIP = 2, // dropping characters: RTU until the pause, ASCII until a control character
};

// Transmit states.
enum : uint8_t {
    TX_IDLE = 0,
    TX_DATA,       // RTU: data bytes; ASCII: high digit of the current byte
    TX_LOW_DIGIT,  // ASCII
    TX_CRC_HIGH,   // RTU
    TX_LRC_HIGH,   // ASCII
    TX_LRC_LOW,
    TX_CR,
    TX_LF,
};

void DiscardFrame(LinkHandle *link)
{
    ReturnBuffer(link, link->rxBuf);
    link->rxBuf = nullptr;
}

// ASCII digits: anything that is not a hexadecimal digit in upper case counts as 0.
unsigned AsciiDigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// The byte of the outgoing ASCII frame at position i: the address, then the data.
uint8_t AsciiFrameByte(const MsgBuf *m, int i)
{
    return i == 0 ? m->header[0] : m->data[i - 1];
}

// The first step of sending in both framings: the next queued message becomes the one being
// sent, from its first byte. Null when nothing is waiting.
MsgBuf *StartNextMessage(LinkHandle *link)
{
    MsgBuf *m = QueueGet(link, link->sendQueue);
    if (!m)
        return nullptr;
    link->txMsg = m;
    link->txCursor = 0;
    link->txState = TX_DATA;
    return m;
}

// The address and exception checks every reply goes through. False with the text set.
bool CheckDropAndException(LinkHandle *link, const MsgBuf *reply, const char *wrongDropText)
{
    if (reply->header[0] != uint8_t(SlaveAddress(link))) {
        SetLinkError(link, "%s", wrongDropText);
        return false;
    }
    // A set high bit in the function code marks an exception reply. Its code follows, taken as 0
    // when the reply stops short.
    if (reply->length >= 1 && (reply->data[0] & 0x80)) {
        SetModbusExceptionError(link, reply->length >= 2 ? reply->data[1] : 0);
        return false;
    }
    return true;
}

enum class Request { Read, Write };

// The request cycle shared by every Modbus serial request: sends the PDU and returns the reply
// once it has passed the checks every reply goes through (the caller gives it back), or null
// with the error text set.
MsgBuf *Exchange(LinkHandle *link, const uint8_t *pdu, int length, Request kind)
{
    bool read = kind == Request::Read;
    if (!EnsurePortOpen(link))
        return nullptr;
    MsgBuf *request = TakeRequestBuffer(link);
    if (!request)
        return nullptr;
    request->header[0] = uint8_t(SlaveAddress(link));
    memcpy(request->data, pdu, size_t(length));
    request->length = uint16_t(length);
    // Set before the request goes out so the Rx functions keep the reply's bytes instead of
    // dropping them.
    link->awaitingReply = 1;
    // Replies left from an earlier, abandoned request are given back so WaitReply cannot take one
    // of them for this request.
    while (MsgBuf *stale = QueueGet(link, link->replyQueue))
        ReturnBuffer(link, stale);
    SubmitMessage(link, request);
    // Set in advance: when WaitReply comes back empty, this is the text left for the caller.
    SetLinkError(link, "%s", read ? "No reply to read command" : "No reply to write command");
    MsgBuf *reply = WaitReply(link, link->replyTimeout);
    link->awaitingReply = 0;
    if (reply && !CheckDropAndException(link, reply, read ? "Read reply had wrong drop"
                                                          : "Write reply had wrong drop")) {
        ReturnBuffer(link, reply);
        return nullptr;
    }
    return reply;
}

} // namespace

// ---- Framing 5: RTU ----

int RtuTx(LinkHandle *link)
{
    switch (link->txState) {
    case TX_IDLE: {
        MsgBuf *m = StartNextMessage(link);
        if (!m)
            return TX_NOTHING;
        // The CRC starts at 0xFFFF and covers the address, then each data byte as it goes out.
        link->txCheck = Crc16Step(0xFFFF, m->header[0]);
        return m->header[0];
    }
    case TX_DATA:
        if (link->txCursor < link->txMsg->length) {
            uint8_t b = link->txMsg->data[link->txCursor++];
            link->txCheck = Crc16Step(link->txCheck, b);
            return b;
        }
        link->txState = TX_CRC_HIGH;
        // The CRC goes out low byte first, as RTU frames carry it.
        return link->txCheck & 0xFF;
    case TX_CRC_HIGH:
        // The buffer can go back before the last byte is sent, because the high CRC byte is
        // already in txCheck.
        ReturnBuffer(link, link->txMsg);
        link->txMsg = nullptr;
        link->txState = TX_IDLE;
        return link->txCheck >> 8;
    default:
        link->txState = TX_IDLE;
        return TX_NOTHING;
    }
}

void RtuRx(LinkHandle *link, uint8_t c)
{
    // With no request waiting, any frame begun is dropped and the rest skipped until RtuEndOfFrame
    // restarts reception.
    if (!link->awaitingReply) {
        DiscardFrame(link);
        link->rxState = RX_SKIP;
        return;
    }
    switch (link->rxState) {
    case RX_START:
        link->rxBuf = TakeBuffer(link);
        // Without a buffer, the whole frame is skipped until the pause.
        if (!link->rxBuf) {
            link->rxState = RX_SKIP;
            return;
        }
        link->rxBuf->header[0] = c;
        link->rxCheck = Crc16Step(0xFFFF, c);
        link->rxCursor = 0;
        // rxRoom counts the data bytes still allowed, the two CRC bytes included.
        link->rxRoom = MSG_DATA_USED;
        link->rxState = RX_IN_FRAME;
        return;
    case RX_IN_FRAME:
        if (link->rxRoom == 0) {
            // Longer than any frame may be: the waiting request ends at once.
            DiscardFrame(link);
            link->rxState = RX_SKIP;
            EndReplyWait(link);
            return;
        }
        link->rxBuf->data[link->rxCursor++] = c;
        --link->rxRoom;
        // The CRC also runs over the two received CRC bytes, so an intact frame leaves rxCheck at
        // 0.
        link->rxCheck = Crc16Step(link->rxCheck, c);
        return;
    default:
        return;
    }
}

void RtuEndOfFrame(LinkHandle *link)
{
    if (MsgBuf *m = link->rxBuf) {
        link->rxBuf = nullptr;
        // More than two bytes means at least one data byte besides the CRC. Five data bytes plus
        // the CRC give rxCursor 7 and length 5.
        if (link->rxCursor > 2 && link->rxCheck == 0) {
            m->length = uint16_t(link->rxCursor - 2);
            QueuePut(link, link->replyQueue, m);
        } else {
            ReturnBuffer(link, m);
        }
    }
    // Reception always restarts here, so RX_SKIP lasts only until the next pause.
    link->rxState = RX_START;
}

// ---- Framing 6: ASCII ----

int AsciiTx(LinkHandle *link)
{
    switch (link->txState) {
    case TX_IDLE:
        if (!StartNextMessage(link))
            return TX_NOTHING;
        link->txCheck = 0;
        return ':';
    case TX_DATA: {
        uint8_t b = AsciiFrameByte(link->txMsg, link->txCursor);
        // Subtracting each byte, the address included, leaves the LRC, the two's complement of the
        // sum: address 1 and byte 3 give 0xFC.
        link->txCheck = uint16_t(link->txCheck - b);
        link->txState = TX_LOW_DIGIT;
        return HexDigit(b >> 4);
    }
    case TX_LOW_DIGIT: {
        uint8_t b = AsciiFrameByte(link->txMsg, link->txCursor++);
        // Past position length, the address and all data bytes are out. The LRC stays in txCheck,
        // so the buffer goes back now.
        if (link->txCursor > link->txMsg->length) {
            ReturnBuffer(link, link->txMsg);
            link->txMsg = nullptr;
            link->txState = TX_LRC_HIGH;
        } else {
            link->txState = TX_DATA;
        }
        return HexDigit(b);
    }
    case TX_LRC_HIGH:
        link->txState = TX_LRC_LOW;
        return HexDigit((link->txCheck & 0xFF) >> 4);
    case TX_LRC_LOW:
        link->txState = TX_CR;
        return HexDigit(link->txCheck);
    case TX_CR:
        link->txState = TX_LF;
        return CR;
    case TX_LF:
        link->txState = TX_IDLE;
        return LF;
    default:
        link->txState = TX_IDLE;
        return TX_NOTHING;
    }
}

namespace {

// The end of an ASCII frame: on a control character (complete) or for lack of room.
void AsciiEndOfFrame(LinkHandle *link, bool onControl)
{
    MsgBuf *m = link->rxBuf;
    link->rxBuf = nullptr;
    link->rxState = RX_START;
    // begun counts the bytes begun: the address, the data and the LRC.
    int begun = link->rxCursor;
    if (begun > 1 && onControl) {
        // Adding the LRC to the sum of the other bytes gives 0 modulo 256 when the frame is
        // intact.
        if ((link->rxCheck & 0xFF) == 0) {
            m->header[0] = m->data[0];
            // The address goes to the header and the rest shifts down. The LRC is left out, so 4
            // decoded bytes give length 2.
            m->length = uint16_t(begun - 2);
            memmove(m->data, m->data + 1, m->length);
            QueuePut(link, link->replyQueue, m);
        } else {
            ReturnBuffer(link, m);
        }
        return;
    }
    // A frame cut short by lack of room, or ending with at most one byte, ends the waiting request
    // at once.
    ReturnBuffer(link, m);
    EndReplyWait(link);
}

} // namespace

void AsciiRx(LinkHandle *link, uint8_t c)
{
    c &= 0x7F;
    if (!link->awaitingReply) {
        DiscardFrame(link);
        link->rxState = c < 0x20 ? RX_START : RX_SKIP;
        return;
    }
    switch (link->rxState) {
    case RX_SKIP:
        if (c < 0x20)
            link->rxState = RX_START;
        return;
    case RX_START:
        if (c != ':')
            return;
        link->rxBuf = TakeBuffer(link);
        // Without a buffer the state stays RX_START, and the frame's digits are ignored because
        // none of them is ':'.
        if (!link->rxBuf)
            return;
        link->rxCheck = 0;
        link->rxRoom = ASCII_DIGITS_ALLOWED;
        link->rxCursor = 0;
        link->rxFlags = 0; // 1 while the low digit of a byte is due
        link->rxState = RX_IN_FRAME;
        return;
    case RX_IN_FRAME:
        // A control character such as CR ends the frame; the LF after it then falls in RX_START
        // and is ignored.
        if (c < 0x20 || link->rxRoom == 0) {
            AsciiEndOfFrame(link, c < 0x20);
            return;
        }
        --link->rxRoom;
        if (!link->rxFlags) {
            // The high digit opens a new byte and the low digit completes it; only complete bytes
            // enter the sum.
            link->rxBuf->data[link->rxCursor++] = uint8_t(AsciiDigitValue(c) << 4);
            link->rxFlags = 1;
        } else {
            uint8_t &b = link->rxBuf->data[link->rxCursor - 1];
            b = uint8_t(b | AsciiDigitValue(c));
            link->rxCheck = uint16_t(link->rxCheck + b);
            link->rxFlags = 0;
        }
        return;
    default:
        link->rxState = RX_START;
        return;
    }
}

// ---- Requests ----

int ModbusSerialRead(LinkHandle *link, int function, int first, int count, uint16_t *values)
{
    uint8_t pdu[MSG_DATA_SIZE];
    int length = BuildReadPdu(pdu, function, first, count);
    MsgBuf *reply = Exchange(link, pdu, length, Request::Read);
    if (!reply)
        return 0;
    bool ok = false;
    // Checks run in order: the function code, then the byte count against 2 × count, then the
    // total length, which is the byte count plus the function and count bytes. Count 10 needs
    // data[1] 20 and length 22.
    if (reply->length < 1 || reply->data[0] != function) {
        SetLinkError(link, "Read reply had wrong opcode");
    } else if (reply->length < 2 || reply->data[1] != 2 * count) {
        SetLinkError(link, "Reply length %u doesn't match query %u",
                     reply->length < 2 ? 0u : unsigned(reply->data[1]), unsigned(count));
    } else if (reply->length != reply->data[1] + 2) {
        SetLinkError(link, "Read reply was wrong size");
    } else {
        CopyWordsBE(reply->data + 2, count, values);
        ok = true;
    }
    ReturnBuffer(link, reply);
    // Success returns count and each failure returns 0 with the text set. The reply is given back
    // either way.
    return ok ? count : 0;
}

int ModbusSerialWrite(LinkHandle *link, int first, int count, const uint16_t *values)
{
    uint8_t pdu[MSG_DATA_SIZE];
    int length = BuildWritePdu(pdu, first, count, values);
    MsgBuf *reply = Exchange(link, pdu, length, Request::Write);
    if (!reply)
        return 0;
    bool ok = false;
    // A function 16 reply is its function code, start address and quantity, 5 bytes. The echoed
    // address and quantity are not compared.
    if (reply->length != 5) {
        SetLinkError(link, "Write reply was wrong size");
    } else if (reply->data[0] != 16) {
        SetLinkError(link, "Write reply had wrong opcode");
    } else {
        ok = true;
    }
    ReturnBuffer(link, reply);
    return ok ? count : 0;
}

int ModbusSerialReadGeneralReference(LinkHandle *link, int file, int record, int count,
                                     uint16_t *values)
{
    uint8_t pdu[MSG_DATA_SIZE];
    int length = BuildReadGeneralReferencePdu(pdu, file, record, count);
    MsgBuf *reply = Exchange(link, pdu, length, Request::Read);
    if (!reply)
        return 0;
    bool ok = false;
    const uint8_t *d = reply->data;
    int n = reply->length;
    // The reply carries a response length of 2 × count + 2, a sub-response length of 2 × count +
    // 1, reference type 6, then the values. Count 3 needs 8, 7, 6 and 10 bytes in all.
    if (n < 1 || d[0] != 20) {
        SetLinkError(link, "Read reply had wrong opcode");
    } else if (n < 2 || d[1] != 2 * count + 2) {
        SetLinkError(link, "Read reply was wrong size (a)");
    } else if (n < 3 || d[2] != 2 * count + 1) {
        SetLinkError(link, "Read reply was wrong size (b)");
    } else if (n < 4 || d[3] != 6) {
        SetLinkError(link, "Read reply had wrong reference type");
    } else if (n != 2 * count + 4) {
        SetLinkError(link, "Read reply was wrong size (c)");
    } else {
        CopyWordsBE(d + 4, count, values);
        ok = true;
    }
    ReturnBuffer(link, reply);
    return ok ? count : 0;
}

int ModbusSerialWriteGeneralReference(LinkHandle *link, int first, int count,
                                      const uint16_t *values)
{
    uint8_t pdu[MSG_DATA_SIZE];
    int length = BuildWriteGeneralReferencePdu(pdu, first, count, values);
    MsgBuf *reply = Exchange(link, pdu, length, Request::Write);
    if (!reply)
        return 0;
    bool ok = false;
    // The reply echoes the request, so its length must match the 9 + 2 × count bytes sent.
    if (reply->length != 9 + 2 * count) {
        SetLinkError(link, "Write reply was wrong size");
    } else if (reply->data[0] != 21) {
        SetLinkError(link, "Write reply had wrong opcode");
    } else {
        ok = true;
    }
    ReturnBuffer(link, reply);
    return ok ? count : 0;
}
