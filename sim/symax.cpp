/*
 * Runs the slave side of a DLE-framed serial protocol: OnByte assembles a request through header,
 * route, data and check states, and ServeSyMaxMessage turns a good one into register reads, writes
 * or carried Modbus on the register map. A good frame is acknowledged with DLE and its header, a
 * bad one with DLE NAK. Replies wait in a queue and go out one at a time, built by BuildSyMaxFrame
 * under the current DC1 or DC2 header; OnAcknowledgement, OnNak and OnTimer then resend, poll with
 * DLE ENQ or give up on each.
 */
#include "symax.h"

#include <algorithm>

#include "checks.h"
#include "modbus_pdu.h"
#include "replies.h"

namespace sim {
namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, DLE = 0x10, DC1 = 0x11,
                  DC2 = 0x12, NAK = 0x15, SYN = 0x16;

// Per request: 16 route characters, 270 data bytes and 128 registers; per reply: 8 resends and 8
// polls.
constexpr size_t MAX_ROUTE_CHARS = 16;
constexpr size_t MAX_DATA = 270;
constexpr int RETRIES = 8;
constexpr int POLLS = 8;
constexpr uint32_t MAX_REGISTERS = 128;

constexpr uint8_t OP_READ = 0x00;
constexpr uint8_t OP_WRITE = 0x02;
constexpr uint8_t OP_PRIORITY_WRITE = 0x1E;
constexpr uint8_t OP_PRIORITY_READ = 0x20;
constexpr uint8_t OP_MODBUS = 0x22;
constexpr uint8_t REPLY_READ = 0x86;
constexpr uint8_t REPLY_PRIORITY_READ = 0x90;
constexpr uint8_t REPLY_WRITE = 0x80;
constexpr uint8_t REPLY_PRIORITY = 0x92;
constexpr uint8_t REPLY_ERROR = 0xA2;

constexpr uint8_t ERR_ILLEGAL_OPCODE = 1;
constexpr uint8_t ERR_ILLEGAL_ADDRESS = 3;
constexpr uint8_t ERR_COUNT_TOO_LARGE = 16;
constexpr uint8_t ERR_INSUFFICIENT_DATA = 71;

using Bytes = std::vector<uint8_t>;

Bytes ErrorReply(uint8_t transaction, uint8_t code)
{
    return {REPLY_ERROR, transaction, code};
}

// Byte address to register: registers are two bytes, counted from 1.
bool ToRegister(uint16_t byteAddress, uint32_t &reg)
{
    // Byte address 2020 (0x07E4) is register 1011; an odd address is refused.
    if (byteAddress & 1)
        return false;
    reg = byteAddress / 2u + 1;
    return true;
}

Bytes ServeRead(RegisterMap &map, const Requester &who, const Bytes &d, bool priority)
{
    uint8_t t = d[1];
    // The priority read has its address at byte 5. The count field is one less than the count: 0
    // reads one register, and 0xFFFF asks for 65536 and is refused.
    size_t at = priority ? 5 : 2;
    uint32_t reg = 0;
    uint32_t count = LoadBe16(&d[at + 2]) + 1u;
    if (!ToRegister(LoadBe16(&d[at]), reg))
        return ErrorReply(t, ERR_ILLEGAL_ADDRESS);
    if (count > MAX_REGISTERS)
        return ErrorReply(t, ERR_COUNT_TOO_LARGE);
    uint16_t values[MAX_REGISTERS];
    if (map.Read(reg, count, who, values) != EX_NONE)
        return ErrorReply(t, ERR_ILLEGAL_ADDRESS);
    // The plain reply echoes the address bytes and the priority one has five zero bytes; the
    // values follow, high byte first.
    Bytes r = priority ? Bytes{REPLY_PRIORITY_READ, t, 0, 0, 0, 0, 0} : Bytes{REPLY_READ, t, d[2], d[3]};
    for (uint32_t i = 0; i < count; ++i)
        AppendBe16(r, values[i]);
    map.Count(who.port, priority ? SW_PRIORITY_READS : SW_READS);
    return r;
}

Bytes ServeWrite(RegisterMap &map, const Requester &who, const Bytes &d, bool priority)
{
    uint8_t t = d[1];
    size_t addressAt = priority ? 3 : 2;
    size_t valuesAt = priority ? 5 : 4;
    // A write needs at least one value and an even number of value bytes, and a plain write must
    // end with two 0xFF bytes: one register takes eight bytes.
    size_t trailer = priority ? 0 : 2; // the plain write ends with 0xFF 0xFF
    if (d.size() < valuesAt + trailer + 2 || (d.size() - valuesAt - trailer) % 2 != 0 ||
        (trailer && (d[d.size() - 2] != 0xFF || d.back() != 0xFF)))
        return ErrorReply(t, ERR_INSUFFICIENT_DATA);
    uint32_t count = uint32_t(d.size() - valuesAt - trailer) / 2;
    uint32_t reg = 0;
    if (!ToRegister(LoadBe16(&d[addressAt]), reg))
        return ErrorReply(t, ERR_ILLEGAL_ADDRESS);
    if (count > MAX_REGISTERS)
        return ErrorReply(t, ERR_COUNT_TOO_LARGE);
    uint16_t values[MAX_REGISTERS];
    for (uint32_t i = 0; i < count; ++i)
        values[i] = LoadBe16(&d[valuesAt + 2 * i]);
    if (map.Write(reg, count, values, who) != EX_NONE)
        return ErrorReply(t, ERR_ILLEGAL_ADDRESS);
    map.Count(who.port, priority ? SW_PRIORITY_WRITES : SW_WRITES);
    return priority ? Bytes{REPLY_PRIORITY, t, 0, 0, 0} : Bytes{REPLY_WRITE, t, d[2], d[3]};
}

// Modbus carried in Sy/Max: 0x22, transaction, 0xD5, 0x00, then the Modbus PDU. The reply
// carries the Modbus reply PDU from byte 4.
Bytes ServeCarriedModbus(RegisterMap &map, const Requester &who, const Bytes &d)
{
    Bytes pdu;
    // The Modbus reply PDU follows a four-byte header of 0x92, the transaction byte, 0 and 0.
    ServeModbus(map, d.data() + 4, d.size() - 4, who, pdu);
    Bytes r;
    r.reserve(4 + pdu.size());
    for (uint8_t b : {REPLY_PRIORITY, d[1], uint8_t(0), uint8_t(0)})
        r.push_back(b);
    for (uint8_t b : pdu)
        r.push_back(b);
    return r;
}

} // namespace

Bytes ServeSyMaxMessage(RegisterMap &map, const Requester &who, const Bytes &d)
{
    // An empty message gets no reply; a one-byte message uses transaction 0 in its error reply.
    if (d.empty())
        return {};
    uint8_t t = d.size() > 1 ? d[1] : 0;
    Bytes reply;
    switch (d[0]) {
    case OP_READ:
        // Reads must be exactly six or nine bytes long; write lengths are checked in ServeWrite.
        reply = d.size() == 6 ? ServeRead(map, who, d, false) : ErrorReply(t, ERR_INSUFFICIENT_DATA);
        break;
    case OP_PRIORITY_READ:
        reply = d.size() == 9 ? ServeRead(map, who, d, true) : ErrorReply(t, ERR_INSUFFICIENT_DATA);
        break;
    case OP_WRITE:
        reply = ServeWrite(map, who, d, false);
        break;
    case OP_PRIORITY_WRITE:
        reply = ServeWrite(map, who, d, true);
        break;
    case OP_MODBUS:
        reply = d.size() >= 5 ? ServeCarriedModbus(map, who, d) : ErrorReply(t, ERR_INSUFFICIENT_DATA);
        break;
    default:
        reply = ErrorReply(t, ERR_ILLEGAL_OPCODE);
        break;
    }
    // Every error reply counts one illegal request in the requester's statistics block.
    if (reply[0] == REPLY_ERROR)
        map.Count(who.port, SW_ILLEGAL_REQUESTS);
    return reply;
}

Bytes BuildSyMaxFrame(uint8_t header, const Bytes &route, const Bytes &data, bool crc)
{
    Bytes f;
    f.reserve(8 + route.size() + 2 * data.size());
    f.push_back(DLE);
    f.push_back(SOH);
    f.push_back(header);
    for (uint8_t c : route)
        f.push_back(c);
    f.push_back(DLE);
    f.push_back(STX);
    // A data byte equal to DLE is doubled; the route is not.
    for (uint8_t b : data) {
        f.push_back(b);
        if (b == DLE)
            f.push_back(DLE);
    }
    f.push_back(DLE);
    f.push_back(ETX);
    // The check runs from the header to ETX; DLE SOH is not part of it.
    if (crc) {
        uint16_t c = Crc16(f.data() + 2, f.size() - 2);
        f.push_back(uint8_t(c >> 8));
        f.push_back(uint8_t(c));
    } else {
        // Checksum mode sends the negated byte sum: header DC1, no route, DLE STX, data 0x00 and
        // DLE ETX sum to 0x36, so 0xCA is sent.
        uint16_t sum = 0;
        for (size_t i = 2; i < f.size(); ++i)
            sum = uint16_t(sum - f[i]);
        f.push_back(uint8_t(sum));
    }
    return f;
}

// Receiver ---------------------------------------------------------------------------------

void SyMaxSlave::OnByte(uint8_t c, Micros)
{
    // checkByteNext_ bypasses the DLE handling below, since a check byte 0x10 would otherwise open
    // a control pair.
    if (checkByteNext_) {
        // Check bytes are sent as they are, never DLE-doubled.
        checkByteNext_ = false;
        CheckByte(c);
        return;
    }
    // DLE SOH restarts framing and drops any partial frame; DLE ENQ repeats the last
    // acknowledgement; DC1 or DC2 acknowledges a reply; NAK asks for a resend against the retry
    // count, and SYN asks for one without using it.
    if (dle_) {
        dle_ = false;
        switch (c) {
        case SOH:
            StartFrame();
            return;
        case ENQ:
            SendAcknowledgement();
            return;
        case DC1:
        case DC2:
            OnAcknowledgement(c);
            return;
        case NAK:
            OnNak(true);
            return;
        case SYN:
            OnNak(false);
            return;
        default:
            FrameControl(c);
            return;
        }
    }
    if (c == DLE) {
        dle_ = true;
        return;
    }
    FrameByte(c);
}

void SyMaxSlave::StartFrame()
{
    rx_ = RX_HEADER;
    // CRC or checksum is chosen for each frame from the live port flag.
    crc_ = map_.SerialCrcErrorCheck();
    check_ = crc_ ? 0xFFFF : 0;
    route_.clear();
    data_.clear();
}

void SyMaxSlave::AddToCheck(uint8_t c)
{
    // Subtracting each byte leaves check_ equal to the byte the sender appends.
    check_ = crc_ ? Crc16Step(check_, c) : uint16_t(check_ - c);
}

void SyMaxSlave::FrameByte(uint8_t c)
{
    switch (rx_) {
    case RX_IDLE:
        return; // fill bytes and noise between frames
    case RX_HEADER:
        if (c != DC1 && c != DC2)
            return Reject();
        header_ = c;
        AddToCheck(c);
        rx_ = RX_ROUTE;
        return;
    case RX_ROUTE:
        if (route_.size() >= MAX_ROUTE_CHARS)
            return Reject();
        route_.push_back(c);
        AddToCheck(c);
        return;
    case RX_DATA:
        // Only a doubled DLE may stand for a data byte 0x10; a lone one is a control pair.
        if (data_.size() >= MAX_DATA)
            return Reject();
        data_.push_back(c);
        AddToCheck(c);
        return;
    default:
        return;
    }
}

void SyMaxSlave::FrameControl(uint8_t c)
{
    // Both control pairs enter the check as the builder counts them; a doubled DLE stores one 0x10
    // but adds two to the check. Any other pair inside a frame rejects it.
    if (rx_ == RX_ROUTE && c == STX) {
        AddToCheck(DLE);
        AddToCheck(STX);
        rx_ = RX_DATA;
    } else if (rx_ == RX_DATA && c == ETX) {
        AddToCheck(DLE);
        AddToCheck(ETX);
        // Without CRC there is only one check byte.
        rx_ = crc_ ? RX_CHECK_HIGH : RX_CHECK_LOW;
        checkByteNext_ = true;
    } else if (rx_ == RX_DATA && c == DLE) {
        if (data_.size() >= MAX_DATA)
            return Reject();
        data_.push_back(DLE);
        AddToCheck(DLE);
        AddToCheck(DLE);
    } else if (rx_ != RX_IDLE) {
        Reject();
    }
}

void SyMaxSlave::CheckByte(uint8_t c)
{
    if (rx_ == RX_CHECK_HIGH) {
        // The CRC arrives high byte first.
        if (c != uint8_t(check_ >> 8))
            return Reject();
        rx_ = RX_CHECK_LOW;
        checkByteNext_ = true;
        return;
    }
    if (c != uint8_t(check_))
        return Reject();
    FrameGood();
}

void SyMaxSlave::Reject()
{
    rx_ = RX_IDLE;
    checkByteNext_ = false;
    map_.Count(STAT_SERIAL, SW_INVALID_RECEIVED);
    // Stored so that a DLE ENQ is answered with NAK again until a good frame arrives.
    lastAck_ = NAK;
    SendAcknowledgement();
}

void SyMaxSlave::SendAcknowledgement()
{
    const uint8_t ack[2] = {DLE, lastAck_};
    line_.Send(ack, 2);
}

void SyMaxSlave::FrameGood()
{
    rx_ = RX_IDLE;
    // A muted module neither acknowledges nor counts the frame.
    if (Muted(faults_))
        return;
    map_.Count(STAT_SERIAL, SW_VALID_RECEIVED);
    // The last route, as drop numbers: two hexadecimal characters each.
    uint8_t drops[4] = {};
    int dropCount = 0;
    // Route characters are read in pairs as hex, with case and high bit ignored and non-digits
    // taken as 0: "1f" gives drop 0x1F. At most four drops are kept, and an odd last character is
    // skipped.
    for (size_t i = 0; i + 1 < route_.size() && dropCount < 4; i += 2) {
        auto hex = [](uint8_t ch) {
            ch &= 0x7F;
            int v = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
            return v >= 0 && v < 16 ? v : 0;
        };
        drops[dropCount++] = uint8_t((hex(route_[i]) << 4 | hex(route_[i + 1])) & 0xFF);
    }
    map_.NoteRoute(STAT_SERIAL, drops, dropCount);
    // The acknowledgement echoes the request's header and is sent before any reply.
    lastAck_ = header_;
    SendAcknowledgement();

    Bytes reply = ServeSyMaxMessage(map_, line_.Who(), data_);
    if (reply.empty())
        return;
    Outgoing out;
    // The reply goes back the way the request came: the route's drops in reverse order.
    for (size_t i = route_.size() & ~size_t(1); i >= 2; i -= 2) {
        out.route.push_back(route_[i - 2]);
        out.route.push_back(route_[i - 1]);
    }
    out.data = std::move(reply);
    // A corrupted reply is corrupted on its first transmission only, as by a line error.
    ReplyPlan plan = PlanReply(faults_);
    // A dropped reply is never queued, so nothing resends it.
    if (plan.drop)
        return;
    out.corrupt = plan.corrupt;
    out.delay = plan.delay;
    queue_.push_back(std::move(out));
    if (!sending_)
        StartNextReply();
}

// Transmitter ------------------------------------------------------------------------------

Micros SyMaxSlave::AckWait() const
{
    // At 9600 baud, 8N1, 20 characters take 20820 µs, so the 30 ms floor applies; at 1200 baud the
    // wait is 166660 µs.
    return std::max<Micros>(30000, line_.CharTime() * 20);
}

void SyMaxSlave::StartNextReply()
{
    if (queue_.empty()) {
        sending_ = false;
        return;
    }
    current_ = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    // The fault delay and corruption apply to this first transmission only.
    retriesLeft_ = RETRIES;
    pollsLeft_ = POLLS;
    TransmitCurrent(current_.delay, current_.corrupt);
}

void SyMaxSlave::TransmitCurrent(Micros delay, bool corrupt)
{
    Bytes frame = BuildSyMaxFrame(nextHeader_, current_.route, current_.data, crc_);
    // Inverting the last byte, a check byte, makes the frame fail its check.
    if (corrupt)
        frame.back() = uint8_t(~frame.back());
    line_.Send(frame.data(), frame.size(), delay);
    // Timed from when the last byte leaves, so a long or delayed frame cannot time out while it is
    // still going out.
    ackDeadline_ = line_.TransmitDoneAt(NowMicros()) + AckWait();
}

void SyMaxSlave::OnAcknowledgement(uint8_t header)
{
    if (!sending_)
        return;
    // An acknowledgement with the other header counts as a NAK.
    if (header == nextHeader_)
        FinishCurrent(true);
    else
        OnNak(true);
}

void SyMaxSlave::OnNak(bool countRetry)
{
    if (!sending_)
        return;
    // The post-decrement allows eight resends; the ninth NAK finds 0, and the reply is lost.
    if (countRetry && retriesLeft_-- <= 0) {
        FinishCurrent(false);
        return;
    }
    map_.Count(STAT_SERIAL, SW_TX_RETRIES);
    TransmitCurrent(0, false);
}

void SyMaxSlave::FinishCurrent(bool acknowledged)
{
    if (acknowledged) {
        // The header flips only on acknowledgement; after a lost reply, the next one goes out
        // under the same header.
        nextHeader_ = nextHeader_ == DC1 ? DC2 : DC1;
        map_.Count(STAT_SERIAL, SW_SENT_ACKED);
    } else {
        map_.Count(STAT_SERIAL, SW_TX_LOST);
    }
    sending_ = false;
    ackDeadline_ = NEVER;
    StartNextReply();
}

Micros SyMaxSlave::Deadline() const
{
    return sending_ ? ackDeadline_ : NEVER;
}

void SyMaxSlave::OnTimer(Micros now)
{
    if (!sending_ || now < ackDeadline_)
        return;
    // No acknowledgement: ask for it again with DLE ENQ, and give up after a few polls.
    if (pollsLeft_-- <= 0) {
        FinishCurrent(false);
        return;
    }
    const uint8_t poll[2] = {DLE, ENQ};
    line_.Send(poll, 2);
    ackDeadline_ = line_.TransmitDoneAt(now) + AckWait();
}

} // namespace sim
