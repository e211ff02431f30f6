/*
 * Runs Sy/Max point-to-point framing as two byte-level state machines and builds the requests that
 * travel over it. SyMaxTx is asked for each outgoing character: it first serves one-character
 * requests flagged in txFlags, then walks a queued message through DLE SOH, the DC1/DC2 header,
 * the route, DLE STX, the data with each DLE doubled, DLE ETX and the check bytes, and then sends
 * fill and ENQ polls until the frame is answered. SyMaxRx is fed each received byte; it answers
 * our frame, restarts or refuses frames, and hands the rest to RxStates, which assembles the
 * peer's frames and queues matching replies. The request functions fill a buffer, pass it through
 * Exchange with a transaction number and decode the reply, while the receive side takes link->lock
 * whenever it changes transmit state.
 */
#include "proto/symax.h"

#include <cstring>

#include "link/serial_link.h"
#include "proto/checksum.h"
#include "proto/error_texts.h"
#include "proto/modbus_pdu.h"

namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, DLE = 0x10, DC1 = 0x11,
                  DC2 = 0x12, NAK = 0x15, SYN = 0x16, FILL = 0xFE;

// Requests to the transmit producer, served before its states.
constexpr uint16_t TX_SECOND_DLE = 0x01;
// DLE_ACK and DLE_SYN are two-step requests: serving one sends DLE and leaves TX_ACK or TX_SYN
// set, so the second character goes out on the next call.
constexpr uint16_t TX_ENQ = 0x02;
constexpr uint16_t TX_DLE_ACK = 0x04;
constexpr uint16_t TX_ACK = 0x08;
constexpr uint16_t TX_DLE_SYN = 0x10;
constexpr uint16_t TX_SYN = 0x20;
// Set when the state machine has just returned a DLE that must be followed directly by its partner
// byte; the next SyMaxTx call then skips ServeRequest once.
constexpr uint16_t TX_FROM_FRAME = 0x80;

// RXF_AFTER_DLE marks that the previous byte was a DLE not yet consumed; RXF_CHECK_BYTE makes
// SyMaxRx pass the next byte straight to RxStates, so a check byte equal to DLE is not taken as an
// escape.
constexpr uint8_t RXF_AFTER_DLE = 0x01;
constexpr uint8_t RXF_CHECK_BYTE = 0x02;

// Room for eight drops of two characters each.
constexpr int ROUTE_CHARS = 16;
// Resends allowed after a refusal, so a frame goes out at most nine times.
constexpr int RETRIES = 8;
// ENQ polls sent while waiting for an answer, with FILLS_PER_POLL fill bytes before each poll and
// after the last.
constexpr int POLLS = 32;
constexpr int FILLS_PER_POLL = 10;
// Fixed transaction byte used for every carried Modbus request.
constexpr uint8_t MODBUS_TRANSACTION = 0xBA;

// States in frame order; TS_CRC_HIGH is used only in CRC mode, BCC frames go straight from ETX to
// the single low check byte.
enum TxState : uint8_t {
    TS_IDLE, TS_START, TS_SOH, TS_HEADER, TS_ROUTE, TS_STX, TS_DATA, TS_ETX, TS_CRC_HIGH,
    TS_CHECK_LOW, TS_WAIT,
};

enum RxState : uint8_t { RS_IDLE, RS_HEADER, RS_ROUTE, RS_DATA, RS_CHECK_HIGH, RS_CHECK_LOW };

bool UsesCrc(const LinkHandle *link)
{
    return link->txFlags & TXF_CRC;
}

// CRC mode steps Crc16Step from 0xFFFF; BCC mode subtracts each byte from a running value started
// at 0 and only its low byte is sent, e.g. header 0x11 then 0x02 gives 0 - 0x11 - 0x02 = 0xFFED
// and the check byte 0xED.
uint16_t AddToCheck(const LinkHandle *link, uint16_t check, uint8_t b)
{
    return UsesCrc(link) ? Crc16Step(check, b) : uint16_t(check - b);
}

void TxAdd(LinkHandle *link, uint8_t b)
{
    link->txCheck = AddToCheck(link, link->txCheck, b);
}

void RxAdd(LinkHandle *link, uint8_t b)
{
    link->rxCheck = AddToCheck(link, link->rxCheck, b);
}

// Serves the single-character requests; TX_NOTHING when none is pending.
int ServeRequest(LinkHandle *link)
{
    // Each branch clears the flag it serves; TX_ACK and TX_SYN are checked before DLE_ACK and
    // DLE_SYN, so a started DLE pair finishes before another DLE is begun.
    uint16_t f = link->txFlags;
    if (f & TX_ENQ) {
        link->txFlags &= uint16_t(~TX_ENQ);
        return ENQ;
    }
    if (f & TX_SECOND_DLE) {
        link->txFlags &= uint16_t(~TX_SECOND_DLE);
        return DLE;
    }
    if (f & TX_ACK) {
        link->txFlags &= uint16_t(~TX_ACK);
        return link->ackChar;
    }
    if (f & TX_SYN) {
        link->txFlags &= uint16_t(~TX_SYN);
        return SYN;
    }
    if (f & TX_DLE_ACK) {
        link->txFlags &= uint16_t(~TX_DLE_ACK);
        link->txFlags |= TX_ACK;
        return DLE;
    }
    if (f & TX_DLE_SYN) {
        link->txFlags &= uint16_t(~TX_DLE_SYN);
        link->txFlags |= TX_SYN;
        return DLE;
    }
    return TX_NOTHING;
}

// Back to TS_IDLE, so the next SyMaxTx call takes the next queued message.
void DropSentFrame(LinkHandle *link)
{
    ReturnBuffer(link, link->txMsg);
    link->txMsg = nullptr;
    link->txState = TS_IDLE;
}

// The frame being sent was refused: it goes again from its start while retries are left.
void NakReceived(LinkHandle *link)
{
    std::lock_guard<std::recursive_mutex> g(link->lock);
    // A refusal while nothing is being sent only wakes the transmitter.
    if (link->txState != TS_IDLE) {
        if (link->retriesLeft > 0) {
            --link->retriesLeft;
            link->txState = TS_START;
        } else {
            DropSentFrame(link);
        }
    }
    KickTransmit(link);
}

// An answer to the frame waiting for one: the header it was sent with acknowledges it, any
// other counts as a refusal.
void FrameAnswered(LinkHandle *link, uint8_t c)
{
    std::lock_guard<std::recursive_mutex> g(link->lock);
    if (link->txState != TS_WAIT)
        return;
    if (c != link->nextHeader)
        return NakReceived(link);
    DropSentFrame(link);
    // The header alternates with each accepted frame (DC1, DC2, DC1, ...), so an answer carrying
    // the previous frame's header counts as a refusal.
    link->nextHeader = link->nextHeader == DC1 ? DC2 : DC1;
    KickTransmit(link);
}

// Queues DLE followed by ack: the received frame's header to accept it, or NAK to refuse it;
// ackChar is also what a DLE ENQ from the peer gets back.
void RequestAck(LinkHandle *link, uint8_t ack)
{
    std::lock_guard<std::recursive_mutex> g(link->lock);
    link->ackChar = ack;
    link->txFlags |= TX_DLE_ACK;
    KickTransmit(link);
}

// Drops the partly received frame and answers DLE NAK so the peer resends it.
void Reject(LinkHandle *link)
{
    ReturnBuffer(link, link->rxBuf);
    link->rxBuf = nullptr;
    link->rxState = RS_IDLE;
    RequestAck(link, NAK);
}

// length is the number of data bytes; only a frame whose second data byte equals the awaited
// transaction is queued as a reply, others are returned, and either way the frame is accepted with
// its own header.
void FrameReceived(LinkHandle *link)
{
    MsgBuf *m = link->rxBuf;
    link->rxBuf = nullptr;
    m->length = link->rxCursor;
    if (m->length >= 2 && m->data[1] == link->expectedTransaction)
        QueuePut(link, link->replyQueue, m);
    else
        ReturnBuffer(link, m);
    link->rxState = RS_IDLE;
    RequestAck(link, link->rxHeader);
}

void RxStates(LinkHandle *link, uint8_t c)
{
    // The caller sets the after-DLE flag before the call when c followed a DLE; it is read and
    // cleared here so it covers only this byte.
    bool afterDle = link->rxFlags & RXF_AFTER_DLE;
    link->rxFlags &= uint8_t(~RXF_AFTER_DLE);
    switch (link->rxState) {
    case RS_IDLE:
        // Outside a frame everything is ignored until DLE SOH.
        if (!(afterDle && c == SOH))
            return;
        link->rxBuf = TakeBuffer(link);
        // With no free buffer the peer is told DLE SYN and the receiver stays idle.
        if (!link->rxBuf) {
            std::lock_guard<std::recursive_mutex> g(link->lock);
            link->txFlags |= TX_DLE_SYN;
            KickTransmit(link);
            return;
        }
        link->rxCheck = UsesCrc(link) ? 0xFFFF : 0;
        link->rxState = RS_HEADER;
        return;
    case RS_HEADER:
        // The header must be a plain DC1 or DC2; anything else refuses the frame.
        if (afterDle || (c != DC1 && c != DC2))
            return Reject(link);
        link->rxHeader = c;
        RxAdd(link, c);
        link->rxRoom = ROUTE_CHARS;
        link->rxCursor = 0;
        link->rxState = RS_ROUTE;
        return;
    case RS_ROUTE:
        // DLE STX ends the route and both bytes count in the check, as the transmitter adds them;
        // two 0xFF bytes are stored after the route characters, the same terminator EncodeRoute
        // writes, so CheckReplyRoute finds the end.
        if (afterDle) {
            if (c != STX)
                return Reject(link);
            RxAdd(link, DLE);
            RxAdd(link, STX);
            link->rxBuf->header[link->rxCursor] = 0xFF;
            link->rxBuf->header[link->rxCursor + 1] = 0xFF;
            link->rxRoom = MSG_DATA_USED;
            link->rxCursor = 0;
            link->rxState = RS_DATA;
            return;
        }
        // A seventeenth route character refuses the frame.
        if (link->rxRoom == 0)
            return Reject(link);
        link->rxBuf->header[link->rxCursor++] = c;
        --link->rxRoom;
        RxAdd(link, c);
        return;
    case RS_DATA:
        // DLE ETX ends the data and both bytes count in the check; the check-byte flag makes the
        // next byte bypass DLE handling.
        if (afterDle && c == ETX) {
            RxAdd(link, DLE);
            RxAdd(link, ETX);
            link->rxFlags |= RXF_CHECK_BYTE;
            // BCC frames carry only the low check byte.
            link->rxState = UsesCrc(link) ? RS_CHECK_HIGH : RS_CHECK_LOW;
            return;
        }
        if (link->rxRoom == 0)
            return Reject(link);
        // DLE DLE in the data stores one DLE but adds both to the check, matching the
        // transmitter's doubled TxAdd.
        if (afterDle) {
            if (c != DLE)
                return Reject(link);
            RxAdd(link, DLE);
        }
        RxAdd(link, c);
        link->rxBuf->data[link->rxCursor++] = c;
        --link->rxRoom;
        return;
    case RS_CHECK_HIGH:
        if (c != (link->rxCheck >> 8))
            return Reject(link);
        // Set again so the low byte also arrives unescaped.
        link->rxFlags |= RXF_CHECK_BYTE;
        link->rxState = RS_CHECK_LOW;
        return;
    case RS_CHECK_LOW:
        if (c != (link->rxCheck & 0xFF))
            return Reject(link);
        FrameReceived(link);
        return;
    default:
        link->rxState = RS_IDLE;
        return;
    }
}

} // namespace

// Returns the next character to send or TX_NOTHING.
int SyMaxTx(LinkHandle *link)
{
    if (link->txFlags & TX_FROM_FRAME) {
        link->txFlags &= uint16_t(~TX_FROM_FRAME);
    } else {
        int c = ServeRequest(link);
        if (c != TX_NOTHING)
            return c;
    }
    // Loops only when a frame whose polls ran out is dropped, so the next message can start in the
    // same call.
    for (;;) {
        switch (link->txState) {
        case TS_IDLE:
            link->txMsg = QueueGet(link, link->sendQueue);
            if (!link->txMsg)
                return TX_NOTHING;
            // Retries are reset only for a new message; a resend enters at TS_START and keeps the
            // remaining count.
            link->retriesLeft = RETRIES;
            [[fallthrough]];
        case TS_START:
            // The check restarts on every attempt, and DLE SOH is never added to it.
            link->txCheck = UsesCrc(link) ? 0xFFFF : 0;
            link->txFlags |= TX_FROM_FRAME;
            link->txState = TS_SOH;
            link->txCursor = 0;
            return DLE;
        case TS_SOH:
            link->txState = TS_HEADER;
            return SOH;
        case TS_HEADER:
            TxAdd(link, link->nextHeader);
            link->txState = TS_ROUTE;
            return link->nextHeader;
        case TS_ROUTE: {
            // The route ends at the first 0xFF or after 16 characters; the DLE STX that follows
            // counts in the check.
            uint8_t ch = link->txCursor < ROUTE_CHARS ? link->txMsg->header[link->txCursor] : 0xFF;
            if (ch == 0xFF) {
                TxAdd(link, DLE);
                link->txFlags |= TX_FROM_FRAME;
                link->txState = TS_STX;
                link->txCursor = 0;
                return DLE;
            }
            ++link->txCursor;
            TxAdd(link, ch);
            return ch;
        }
        case TS_STX:
            TxAdd(link, STX);
            link->txState = TS_DATA;
            return STX;
        case TS_DATA: {
            if (link->txCursor >= link->txMsg->length) {
                TxAdd(link, DLE);
                link->txFlags |= TX_FROM_FRAME;
                link->txState = TS_ETX;
                return DLE;
            }
            uint8_t b = link->txMsg->data[link->txCursor++];
            // A data DLE is returned now and TX_SECOND_DLE makes ServeRequest send its copy on the
            // next call; both count in the check.
            if (b == DLE) {
                link->txFlags |= TX_SECOND_DLE;
                TxAdd(link, DLE);
            }
            TxAdd(link, b);
            return b;
        }
        case TS_ETX:
            TxAdd(link, ETX);
            link->txFlags |= TX_FROM_FRAME;
            link->txState = UsesCrc(link) ? TS_CRC_HIGH : TS_CHECK_LOW;
            return ETX;
        case TS_CRC_HIGH:
            link->txFlags |= TX_FROM_FRAME;
            link->txState = TS_CHECK_LOW;
            return link->txCheck >> 8;
        case TS_CHECK_LOW:
            // Waiting trace: 10 fills, then per poll DLE, ENQ (served as a request) and 10 fills;
            // after 32 unanswered polls and their fills the frame is dropped, i.e. 330 fill bytes
            // and 32 polls in all.
            link->pollsLeft = POLLS;
            link->fillCount = FILLS_PER_POLL;
            link->txState = TS_WAIT;
            return link->txCheck & 0xFF;
        case TS_WAIT:
            if (link->fillCount > 0) {
                --link->fillCount;
                return FILL;
            }
            if (link->pollsLeft == 0) {
                DropSentFrame(link);
                continue; // the next message starts at once
            }
            --link->pollsLeft;
            link->txFlags |= TX_ENQ;
            link->fillCount = FILLS_PER_POLL;
            return DLE;
        default:
            link->txState = TS_IDLE;
            return TX_NOTHING;
        }
    }
}

void SyMaxRx(LinkHandle *link, uint8_t c)
{
    // Byte after DLE: SOH restarts a frame and discards any partial one, ENQ asks for our last
    // answer again, DC1/DC2 answer our frame, NAK refuses it, and any other byte goes to RxStates
    // as escaped.
    if (link->rxFlags & RXF_AFTER_DLE) {
        link->rxFlags &= uint8_t(~RXF_AFTER_DLE);
        switch (c) {
        case SOH:
            if (link->rxBuf) {
                ReturnBuffer(link, link->rxBuf);
                link->rxBuf = nullptr;
            }
            link->rxState = RS_IDLE;
            link->rxFlags |= RXF_AFTER_DLE;
            RxStates(link, c);
            return;
        case ENQ: {
            std::lock_guard<std::recursive_mutex> g(link->lock);
            link->txFlags |= TX_DLE_ACK;
            KickTransmit(link);
            return;
        }
        case DC1:
        case DC2:
            FrameAnswered(link, c);
            return;
        case NAK:
            NakReceived(link);
            return;
        // SYN never equals nextHeader, so after retries are reset FrameAnswered passes it to
        // NakReceived and the frame is resent with a full set of retries.
        case SYN: {
            std::lock_guard<std::recursive_mutex> g(link->lock);
            link->retriesLeft = RETRIES;
            FrameAnswered(link, c);
            return;
        }
        default:
            link->rxFlags |= RXF_AFTER_DLE;
            RxStates(link, c);
            return;
        }
    }
    // A check byte is taken as it is, even when it equals DLE.
    if (link->rxFlags & RXF_CHECK_BYTE) {
        link->rxFlags &= uint8_t(~RXF_CHECK_BYTE);
        RxStates(link, c);
        return;
    }
    // A DLE is held until the next byte decides what it means.
    if (c == DLE) {
        link->rxFlags |= RXF_AFTER_DLE;
        return;
    }
    RxStates(link, c);
}

void EncodeRoute(MsgBuf *buffer, const uint16_t *route)
{
    // A count above 8 is clamped; each drop becomes two HexDigit characters of its low byte, and
    // bit 15 sets bit 7 of the first one, e.g. 0x8012 gives HexDigit(1) with bit 7 set, then
    // HexDigit(2); eight drops write 16 characters and the two 0xFF.
    int drops = route[0] > 8 ? 8 : route[0];
    int at = 0;
    for (int i = 0; i < drops; ++i) {
        uint16_t drop = route[1 + i];
        uint8_t high = uint8_t(HexDigit((drop >> 4) & 15));
        if (drop & 0x8000)
            high |= 0x80;
        buffer->header[at++] = high;
        buffer->header[at++] = uint8_t(HexDigit(drop & 15));
    }
    buffer->header[at++] = 0xFF;
    buffer->header[at] = 0xFF;
}

// Bit 7 is masked so a digit marked by bit 15 of its drop still counts as hex; a header starting
// with 0xFF (no drops) is accepted, and one with no 0xFF at an even position is refused.
bool CheckReplyRoute(const MsgBuf *buffer)
{
    auto isHex = [](uint8_t c) {
        c &= 0x7F;
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    for (int i = 0; i + 1 < MSG_HEADER_SIZE; i += 2) {
        if (buffer->header[i] == 0xFF)
            return true;
        if (!isHex(buffer->header[i]) || !isHex(buffer->header[i + 1]))
            return false;
    }
    return false;
}

namespace {

// Submits the request data in buffer with the link's route and waits for the reply frame
// carrying transaction t. Null with timeoutText set when none comes.
MsgBuf *Exchange(LinkHandle *link, MsgBuf *request, uint8_t t, const char *timeoutText)
{
    uint16_t route[ROUTE_WORDS];
    // Copied so setting bit 15 on the second drop leaves link->route unchanged.
    memcpy(route, link->route, sizeof route);
    if (link->netToNet)
        route[2] |= 0x8000;
    EncodeRoute(request, route);
    // expectedTransaction is set before submitting, so FrameReceived already filters the reply
    // that follows.
    link->awaitingReply = 1;
    link->expectedTransaction = t;
    SubmitMessage(link, request);
    // The timeout text is set before waiting, so a null reply leaves it as the failure text.
    SetLinkError(link, "%s", timeoutText);
    MsgBuf *reply = WaitReply(link, link->replyTimeout);
    link->awaitingReply = 0;
    return reply;
}

// Throws away stale replies and takes a buffer for a request; null with the text set.
MsgBuf *StartRequest(LinkHandle *link)
{
    if (!EnsurePortOpen(link))
        return nullptr;
    // Zero-timeout waits empty the reply queue, so a late reply to an earlier request cannot be
    // taken for this one.
    while (MsgBuf *stale = WaitReply(link, 0))
        ReturnBuffer(link, stale);
    return TakeRequestBuffer(link);
}

// Every request advances the counter; priority mode keeps the number in 0..63, e.g. counter 0x47
// gives 0x07.
uint8_t NextTransaction(LinkHandle *link)
{
    uint8_t t = uint8_t(link->transaction++);
    return link->priority ? uint8_t(t & 0x3F) : t;
}

void SetSyMaxError(LinkHandle *link, unsigned code)
{
    SetLinkError(link, "(%u) %s", code, SyMaxErrorMessage(code));
}

// Stores count values of a reply from data byte at and returns how many it carries. A reply
// with fewer than were asked for would leave the caller's last values unset while reporting
// success: it is refused (0, with the text set).
int TakeValues(LinkHandle *link, const MsgBuf *reply, int at, int count, uint16_t *values)
{
    // n counts the whole words from at to the end, e.g. length 14 and at 4 give 5; n may exceed
    // count and is returned as it is.
    int n = (reply->length - at) / 2;
    if (n < count) {
        SetLinkError(link, "Read reply invalid");
        return 0;
    }
    CopyWordsBE(reply->data + at, count, values);
    return n;
}

} // namespace

int SyMaxRead(LinkHandle *link, int first, int count, uint16_t *values)
{
    MsgBuf *request = StartRequest(link);
    if (!request)
        return 0;
    uint8_t t = NextTransaction(link);
    // Register numbers from 1 become byte addresses: register 1 is 0, register 100 is 198; the
    // count goes as count - 1 in one byte.
    unsigned address = unsigned(first - 1) * 2;
    uint8_t *d = request->data;
    if (link->priority) {
        const uint8_t body[9] = {0x20, t, 0, 0, 0, uint8_t(address >> 8), uint8_t(address), 0,
                                 uint8_t(count - 1)};
        memcpy(d, body, sizeof body);
        request->length = 9;
    } else {
        const uint8_t body[6] = {0x00, t, uint8_t(address >> 8), uint8_t(address), 0,
                                 uint8_t(count - 1)};
        memcpy(d, body, sizeof body);
        request->length = 6;
    }
    MsgBuf *reply = Exchange(link, request, t, "Read reply timeout");
    if (!reply)
        return 0;
    int n = 0;
    const uint8_t *r = reply->data;
    int len = reply->length;
    // Checks run in order: route, transaction, then opcode; 0x86 carries values from byte 4, 0x90
    // an error code in byte 4 or values from byte 7, 0xA2 an error code in byte 2.
    if (!CheckReplyRoute(reply)) {
        SetLinkError(link, "Bad Reply Route");
    } else if (r[1] != t) {
        SetLinkError(link, "Bad transnum on reply");
    } else if (r[0] == 0x86) {
        n = TakeValues(link, reply, 4, count, values);
    } else if (r[0] == 0x90 && len >= 5 && r[4] != 0) {
        SetSyMaxError(link, r[4]);
    } else if (r[0] == 0x90) {
        n = TakeValues(link, reply, 7, count, values);
    } else if (r[0] == 0xA2 && len >= 3) {
        SetSyMaxError(link, r[2]);
    } else if (r[0] == 0xA2) {
        // Too short to hold its error code.
        SetLinkError(link, "Read reply invalid");
    } else {
        SetLinkError(link, "Can't deal with Reply Opcode 0x%02X.", r[0]);
    }
    ReturnBuffer(link, reply);
    return n;
}

int SyMaxWrite(LinkHandle *link, int first, int count, const uint16_t *values)
{
    MsgBuf *request = StartRequest(link);
    if (!request)
        return 0;
    uint8_t t = NextTransaction(link);
    unsigned address = unsigned(first - 1) * 2;
    uint8_t *d = request->data;
    int at;
    if (link->priority) {
        const uint8_t head[5] = {0x1E, t, 0, uint8_t(address >> 8), uint8_t(address)};
        memcpy(d, head, sizeof head);
        at = 5;
    } else {
        const uint8_t head[4] = {0x02, t, uint8_t(address >> 8), uint8_t(address)};
        memcpy(d, head, sizeof head);
        at = 4;
    }
    // Values go big-endian after the head; without priority two 0xFF end the data, e.g. three
    // values give 4 + 6 + 2 = 12 bytes, with priority 5 + 6 = 11.
    for (int i = 0; i < count; ++i)
        PutWordBE(d + at + 2 * i, values[i]);
    at += 2 * count;
    if (!link->priority) {
        d[at++] = 0xFF;
        d[at++] = 0xFF;
    }
    request->length = uint16_t(at);
    MsgBuf *reply = Exchange(link, request, t, "Write reply timeout");
    if (!reply)
        return 0;
    bool ok = false;
    const uint8_t *r = reply->data;
    int len = reply->length;
    // Success is opcode 0x80, or 0x92 with a zero status in byte 4; it returns count, 0 otherwise.
    if (!CheckReplyRoute(reply) || r[1] != t) {
        SetLinkError(link, "Write reply invalid");
    } else if (r[0] == 0x80) {
        ok = true;
    } else if (r[0] == 0x92 && len >= 5) {
        if (r[4] == 0)
            ok = true;
        else
            SetSyMaxError(link, r[4]);
    } else if (r[0] == 0xA2 && len >= 3) {
        SetSyMaxError(link, r[2]);
    } else {
        SetLinkError(link, "Write reply invalid");
    }
    ReturnBuffer(link, reply);
    return ok ? count : 0;
}

namespace {

// A Modbus request carried in a Sy/Max message; the reply's values start at valuesAt and the
// shortest successful reply is longer than minLength.
int CarriedModbusRead(LinkHandle *link, const uint8_t *body, int size, int minLength,
                      int valuesAt, int count, uint16_t *values)
{
    MsgBuf *request = StartRequest(link);
    if (!request)
        return 0;
    memcpy(request->data, body, size_t(size));
    request->length = uint16_t(size);
    MsgBuf *reply = Exchange(link, request, MODBUS_TRANSACTION, "Read reply timeout");
    if (!reply)
        return 0;
    int n = 0;
    const uint8_t *r = reply->data;
    int len = reply->length;
    // The reply must be opcode 0x92 with the fixed transaction; byte 4 holds the Modbus function
    // code, whose bit 7 marks an exception with its code in byte 5.
    if (!CheckReplyRoute(reply) || len < 2 || r[1] != MODBUS_TRANSACTION || r[0] != 0x92) {
        SetLinkError(link, "Read reply invalid");
    } else if (len >= 6 && (r[4] & 0x80)) {
        SetModbusExceptionError(link, r[5]);
    } else if (len > minLength && (len - valuesAt) / 2 > 0) {
        n = TakeValues(link, reply, valuesAt, count, values);
    } else if (len >= 6) {
        SetSyMaxError(link, r[5]);
    } else {
        SetLinkError(link, "Read reply invalid");
    }
    ReturnBuffer(link, reply);
    return n;
}

} // namespace

int SyMaxReadInputRegisters(LinkHandle *link, int first, int count, uint16_t *values)
{
    // Modbus function 4 follows the three carrier bytes; the start address (first - 1) and the
    // count go big-endian at 5 and 7, and the reply's values follow the function code and byte
    // count at 6.
    uint8_t body[9] = {0x22, MODBUS_TRANSACTION, 0xD5, 0x00, 0x04};
    PutWordBE(body + 5, unsigned(first - 1));
    PutWordBE(body + 7, unsigned(count));
    return CarriedModbusRead(link, body, 9, 5, 6, count, values);
}

int SyMaxReadGeneralReference(LinkHandle *link, int file, int record, int count,
                              uint16_t *values)
{
    // Modbus function 20 with byte count 7 and reference type 6, then file, record and count
    // big-endian; the reply's values start at byte 8.
    uint8_t body[13] = {0x22, MODBUS_TRANSACTION, 0xD5, 0x00, 0x14, 0x07, 0x06};
    PutWordBE(body + 7, unsigned(file));
    PutWordBE(body + 9, unsigned(record));
    PutWordBE(body + 11, unsigned(count));
    return CarriedModbusRead(link, body, 13, 6, 8, count, values);
}
