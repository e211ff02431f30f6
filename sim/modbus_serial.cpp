/*
 * Frames Modbus RTU and ASCII requests from serial bytes, checks them, and hands address and PDU
 * to ServeSerialModbus, which filters by address, counts the frame and calls ServeModbus. RtuSlave
 * ends a frame once its known length arrives with a good CRC, or when OnTimer finds the silence
 * deadline passed; AsciiSlave ends one on a colon-started line closed by CR LF. Each reply gets
 * its CRC or LRC and is passed through ShapeReply from the fault plan, which can set a delay or
 * stop the reply before Line::Send.
 */
#include "modbus_serial.h"

#include <algorithm>

#include "checks.h"
#include "modbus_pdu.h"
#include "replies.h"

namespace sim {
namespace {

constexpr size_t MAX_RTU_FRAME = 256;
constexpr size_t MAX_ASCII_BYTES = 256;
constexpr uint8_t MODULE_ADDRESS = 255;
constexpr Micros MIN_SILENCE = 1750; // the fixed 3.5-character time above 19200 baud

int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // -1 marks any character that is not a hexadecimal digit, which makes an ASCII frame bad.
    return -1;
}

} // namespace

std::vector<uint8_t> ServeSerialModbus(RegisterMap &map, FaultPlan &faults, const Requester &who,
                                       const uint8_t *frame, size_t length)
{
    uint8_t address = frame[0];
    bool broadcast = address == 0;
    // Other slaves share a multidrop line: their traffic is not ours to count or answer.
    // Address 255 means the module itself, as on its Ethernet port.
    if (!broadcast && address != map.SerialDrop() && address != MODULE_ADDRESS)
        return {};
    // The frame counts as validly received before the mute check, so a muted module still counts
    // what it hears.
    map.Count(who.port, SW_VALID_RECEIVED);
    if (Muted(faults))
        return {};
    std::vector<uint8_t> pdu;
    // The address byte is stripped; ServeModbus sees the PDU only.
    ServeModbus(map, frame + 1, length - 1, who, pdu);
    // A broadcast is served, so its writes take effect, but never answered.
    if (broadcast)
        return {};
    std::vector<uint8_t> reply;
    reply.reserve(pdu.size() + 3);
    reply.push_back(address);
    reply.insert(reply.end(), pdu.begin(), pdu.end());
    return reply;
}

// RTU: a frame ends when its length is complete and its CRC holds, so the reply follows the
// last request byte at once; a frame of unknown length ends with 3.5 characters of silence.
size_t RtuSlave::ExpectedLength() const
{
    // The length depends on the function code at index 1, so nothing is known before two bytes.
    if (frame_.size() < 2)
        return 0;
    switch (frame_[1]) {
    case 3:
    case 4:
    case 6:
        // Address, function, two 16-bit fields and the CRC: 8 bytes.
        return 8;
    case 16:
        // frame_[6] is the data byte count; 7 header bytes plus 2 CRC bytes give 9, so a byte
        // count of 4 expects 13 bytes.
        return frame_.size() >= 7 ? 9u + frame_[6] : 0;
    case 20:
    case 21:
        // frame_[2] is the byte count; address, function, byte count and 2 CRC bytes give 5 more.
        return frame_.size() >= 3 ? 5u + frame_[2] : 0;
    default:
        return 0;
    }
}

Micros RtuSlave::Silence() const
{
    // 3.5 character times, computed as 7 / 2 in integers, but never below MIN_SILENCE.
    return std::max(MIN_SILENCE, line_.CharTime() * 7 / 2);
}

void RtuSlave::OnByte(uint8_t c, Micros at)
{
    lastByteAt_ = at;
    if (overrun_)
        return;
    // Past 256 bytes the frame is marked overrun and later bytes only move the deadline; the
    // silence then ends it as invalid.
    if (frame_.size() >= MAX_RTU_FRAME) {
        overrun_ = true;
        return;
    }
    frame_.push_back(c);
    size_t expected = ExpectedLength();
    // The CRC of a frame including its own intact CRC is 0, so no separate comparison is needed.
    if (expected && frame_.size() == expected && Crc16(frame_.data(), frame_.size()) == 0)
        EndFrame();
}

Micros RtuSlave::Deadline() const
{
    // An idle slave has no deadline; otherwise the frame ends one silence after the last byte.
    return frame_.empty() && !overrun_ ? NEVER : lastByteAt_ + Silence();
}

void RtuSlave::OnTimer(Micros now)
{
    if ((!frame_.empty() || overrun_) && now >= lastByteAt_ + Silence())
        EndFrame();
}

void RtuSlave::EndFrame()
{
    // At least address, function and 2 CRC bytes.
    bool good = !overrun_ && frame_.size() >= 4 && Crc16(frame_.data(), frame_.size()) == 0;
    std::vector<uint8_t> request;
    // Swapping leaves frame_ empty for the next request before this one is served.
    request.swap(frame_);
    overrun_ = false;
    if (!good) {
        map_.Count(STAT_SERIAL, SW_INVALID_RECEIVED);
        return;
    }
    std::vector<uint8_t> reply =
        ServeSerialModbus(map_, faults_, line_.Who(), request.data(), request.size() - 2);
    if (reply.empty())
        return;
    uint16_t crc = Crc16(reply.data(), reply.size());
    // The CRC goes low byte first.
    reply.push_back(uint8_t(crc));
    reply.push_back(uint8_t(crc >> 8));
    Micros delay = 0;
    if (ShapeReply(faults_, reply, reply.size() - 1, delay))
        line_.Send(reply.data(), reply.size(), delay);
}

void AsciiSlave::OnByte(uint8_t c, Micros)
{
    // The parity bit is dropped, so 7-bit and 8-bit lines read alike.
    c &= 0x7F;
    if (c == ':') {
        // A colon always starts a new frame, whatever came before it.
        state_ = DIGITS;
        bytes_.clear();
        half_ = -1;
        bad_ = false;
        return;
    }
    switch (state_) {
    case WAIT_COLON:
        return;
    case DIGITS:
        if (c == '\r') {
            state_ = WAIT_LF;
            return;
        }
        // A non-hex character, or any digit past 256 bytes, marks the frame bad, but reading goes
        // on until CR.
        if (int v = HexValue(c); v >= 0 && bytes_.size() < MAX_ASCII_BYTES) {
            if (half_ < 0) {
                half_ = v;
            } else {
                bytes_.push_back(uint8_t(half_ << 4 | v));
                half_ = -1;
            }
        } else {
            bad_ = true;
        }
        return;
    case WAIT_LF:
        state_ = WAIT_COLON;
        // After CR anything but LF counts the frame invalid and waits for the next colon.
        if (c == '\n')
            EndFrame();
        else
            map_.Count(STAT_SERIAL, SW_INVALID_RECEIVED);
        return;
    }
}

void AsciiSlave::EndFrame()
{
    uint8_t sum = 0;
    for (uint8_t b : bytes_)
        sum = uint8_t(sum + b);
    // Refused: a bad character, an odd number of digits, fewer than 3 bytes (address, function,
    // LRC), or bytes whose sum including the LRC is not 0.
    if (bad_ || half_ >= 0 || bytes_.size() < 3 || sum != 0) {
        map_.Count(STAT_SERIAL, SW_INVALID_RECEIVED);
        return;
    }
    std::vector<uint8_t> reply =
        ServeSerialModbus(map_, faults_, line_.Who(), bytes_.data(), bytes_.size() - 1);
    if (reply.empty())
        return;
    uint8_t lrc = 0;
    // The LRC is the two's complement of the byte sum, so the receiver's sum over all bytes comes
    // to 0.
    for (uint8_t b : reply)
        lrc = uint8_t(lrc - b);
    reply.push_back(lrc);
    static const char digits[] = "0123456789ABCDEF";
    std::vector<uint8_t> text{':'};
    for (uint8_t b : reply) {
        text.push_back(uint8_t(digits[b >> 4]));
        text.push_back(uint8_t(digits[b & 15]));
    }
    text.push_back('\r');
    text.push_back('\n');
    Micros delay = 0;
    // Inverting the last LRC digit leaves a character that is no hexadecimal digit.
    if (ShapeReply(faults_, text, text.size() - 3, delay))
        line_.Send(text.data(), text.size(), delay);
}

} // namespace sim
