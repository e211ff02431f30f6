// Sy/Max framing and requests against a scripted device on a pseudo-terminal.
#include <gtest/gtest.h>

#include "link/serial_link.h"
#include "proto/checksum.h"
#include "proto/register_access.h"
#include "proto/symax.h"
#include "support/peers.h"

namespace {

// Control characters of the Sy/Max line; FILL is the byte the program sends ahead of each poll, as
// AnUnansweredFrameIsPolledWithFillBytesAndEnq checks.
constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, DLE = 0x10, DC1 = 0x11,
                  DC2 = 0x12, NAK = 0x15, FILL = 0xFE;

// The device's side of the framing, written from the frame layout independently of the
// program's producer.
Bytes Frame(uint8_t header, const std::string &route, const Bytes &data, bool crc = false)
{
    // The check covers the header through the closing DLE ETX but not the leading DLE SOH, and a
    // doubled DLE is summed twice, so a data byte 0x10 adds 0x20 to the sum.
    Bytes checked = {header};
    checked.insert(checked.end(), route.begin(), route.end());
    checked.push_back(DLE);
    checked.push_back(STX);
    for (uint8_t b : data) {
        // A data byte equal to DLE goes out twice so that it cannot be read as the start of DLE
        // ETX; route bytes are never doubled.
        if (b == DLE)
            checked.push_back(DLE);
        checked.push_back(b);
    }
    checked.push_back(DLE);
    checked.push_back(ETX);
    Bytes wire = {DLE, SOH};
    wire.insert(wire.end(), checked.begin(), checked.end());
    // With crc the check is Crc16 of the checked bytes, high byte first; otherwise it is one byte,
    // the two's complement of their sum. The checked bytes plus that byte then add to zero mod
    // 256, so a sum of 0x1F gives 0xE1.
    if (crc) {
        uint16_t c = Crc16(checked.data(), checked.size());
        wire.push_back(uint8_t(c >> 8));
        wire.push_back(uint8_t(c));
    } else {
        uint8_t sum = 0;
        for (uint8_t b : checked)
            sum = uint8_t(sum + b);
        wire.push_back(uint8_t(-sum));
    }
    return wire;
}

// One frame as the device saw it, with raw kept for byte-exact comparisons and the other fields
// split out of it.
struct Received {
    Bytes raw;  // the whole frame as it came
    uint8_t header = 0;
    Bytes route;
    Bytes data; // DLE pairs undone
};

// Reads the device's input: frames and DLE-prefixed control characters, skipping fill bytes.
class Device {
public:
    explicit Device(PtyPair &pty, bool crc = false) : pty_(pty), crc_(crc) {}

    // Each byte waits up to 2000 in the pty's timeout units. The throw ends the script, and
    // WithDevice stores it in deviceError.
    uint8_t Next()
    {
        Bytes b = pty_.Read(1, 2000);
        if (b.empty())
            throw std::runtime_error("nothing from the program");
        return b[0];
    }

    // The next frame, skipping fill bytes and polls.
    Received ReadFrame()
    {
        Received f;
        uint8_t prev = 0;
        // Hunts for DLE SOH. prev is cleared after the second byte of any DLE pair, so DLE DLE SOH
        // is not taken as a frame start, while FILL bytes and DLE ENQ polls are passed over.
        for (;;) {
            uint8_t c = Next();
            if (prev == DLE && c == SOH)
                break;
            prev = (prev == DLE) ? 0 : c;
        }
        f.raw = {DLE, SOH};
        f.header = Take(f);
        // The route runs up to the first DLE; the byte after that DLE is consumed as STX.
        for (;;) {
            uint8_t c = Take(f);
            if (c == DLE) {
                Take(f); // STX
                break;
            }
            f.route.push_back(c);
        }
        // In the data, DLE ETX ends the frame and DLE followed by any other byte stores that byte
        // once, so DLE DLE becomes a single 0x10 in data while raw keeps both.
        for (;;) {
            uint8_t c = Take(f);
            if (c == DLE) {
                uint8_t d = Take(f);
                if (d == ETX)
                    break;
                f.data.push_back(d);
                continue;
            }
            f.data.push_back(c);
        }
        // The check bytes go into raw only: one for the sum, and a second when the Device was made
        // for CRC.
        Take(f);
        if (crc_)
            Take(f);
        return f;
    }

    // The character after the next DLE that is not a poll (ENQ) or a frame start.
    uint8_t ReadControl()
    {
        // Passes over everything up to a DLE and over DLE ENQ polls. The tests use the byte it
        // returns to collect the program's DC1/DC2 acknowledgement, its NAK or its SYN.
        for (;;) {
            uint8_t c = Next();
            if (c != DLE)
                continue;
            uint8_t d = Next();
            if (d != ENQ)
                return d;
        }
    }

    void Send(const Bytes &b) { pty_.Write(b); }

private:
    // Every byte read inside a frame is appended to raw, so raw holds exactly what came over the
    // pty from DLE SOH through the check.
    uint8_t Take(Received &f)
    {
        uint8_t c = Next();
        f.raw.push_back(c);
        return c;
    }
    PtyPair &pty_;
    bool crc_;
};

// Read-reply data: opcode 0x86, t, two zero bytes, then each value high byte first. A value of
// 0x1010 adds 0x10 0x10, which Frame then doubles on the wire. The tests pass 0 for t on the first
// exchange and 1 on the second.
Bytes ReadReply(uint8_t t, const std::vector<uint16_t> &values)
{
    Bytes d = {0x86, t, 0, 0};
    for (uint16_t v : values) {
        d.push_back(uint8_t(v >> 8));
        d.push_back(uint8_t(v));
    }
    return d;
}

class SyMaxTest : public ::testing::Test {
protected:
    // The drops become the route list in order. The link is opened on the pty's slave side with a
    // reply timeout of 100, which tests lower before a call that is meant to time out.
    void Open(std::vector<uint16_t> drops, bool netToNet = false)
    {
        NumberList route;
        route.count = uint16_t(drops.size());
        for (size_t i = 0; i < drops.size(); ++i)
            route.values[i] = drops[i];
        link = OpenSyMaxLink(pty.slavePath.c_str(), netToNet, route);
        ASSERT_NE(link, nullptr);
        SetSerialParams(link, 115200, 1, 1, 100, 8);
    }
    void TearDown() override
    {
        CloseLink(link);
        ResetFreePool();
    }
    // Runs the device script on its own thread while the test calls the program.
    template <typename F> void WithDevice(F script, bool crc = false)
    {
        // The Device shares the fixture's pty. Each test captures its result variables by
        // reference, and reads them only after FinishDevice.
        device = std::make_unique<ScriptedPeer>([this, script, crc] {
            Device d(pty, crc);
            try {
                script(d);
            } catch (const std::exception &e) {
                deviceError = e.what();
            }
        });
    }
    // Called once the program's calls have returned. A script exception, such as a read that got
    // nothing, shows up here as a non-empty deviceError.
    void FinishDevice()
    {
        device.reset();
        EXPECT_EQ(deviceError, "");
    }

    PtyPair pty;
    LinkHandle *link = nullptr;
    std::unique_ptr<ScriptedPeer> device;
    std::string deviceError;
};

TEST_F(SyMaxTest, ReadOfTenRegistersFromDropFiveGoesOutAsSpecifiedAndIsAcknowledged)
{
    Open({5});
    Received request;
    uint8_t ack = 0;
    WithDevice([&](Device &d) {
        request = d.ReadFrame();
        d.Send({DLE, DC1});
        d.Send(Frame(DC1, "05", ReadReply(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x1010})));
        ack = d.ReadControl();
    });
    uint16_t values[10] = {};
    // The script acknowledges the request with DLE DC1 and then sends the reply framed with header
    // DC1. It also reads the program's acknowledgement of that reply, and ReadRegisters returns
    // the count of registers read.
    EXPECT_EQ(ReadRegisters(link, 1, 10, values), 10) << LinkErrorText(link);
    FinishDevice();
    // Built by hand rather than with Frame. Its check byte is summed from index 2, the DC1 header,
    // through ETX.
    Bytes expected = {DLE, SOH, DC1, 0x30, 0x35, DLE, STX, 0, 0, 0, 0, 0, 9, DLE, ETX};
    unsigned sum = 0;
    for (size_t i = 2; i < expected.size(); ++i)
        sum += expected[i];
    expected.push_back(uint8_t(-sum));
    EXPECT_EQ(request.raw, expected);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[9], 0x1010);
    EXPECT_EQ(ack, DC1);
}

TEST_F(SyMaxTest, DataDlesAreDoubledAndCounted)
{
    Open({5});
    Received request;
    WithDevice([&](Device &d) {
        request = d.ReadFrame();
        d.Send({DLE, DC1});
        d.Send(Frame(DC1, "05", {0x80, 0}));
    });
    const uint16_t value = 0x1010;
    // Writing 0x1010 puts three 0x10 bytes in the request data. Frame doubles each one on the
    // wire, and the check counts both bytes of every pair.
    EXPECT_EQ(WriteRegisters(link, 9, 1, &value), 1) << LinkErrorText(link);
    FinishDevice();
    EXPECT_EQ(request.raw, Frame(DC1, "05", {0x02, 0, 0x00, 0x10, 0x10, 0x10, 0xFF, 0xFF}));
}

TEST_F(SyMaxTest, NetToNetRouteGetsItsFirstDropAndTheMarkedSecondDrop)
{
    // With net-to-net and drops 5 and 3, the expected route is three hex pairs. The middle pair
    // has bit 7 set on its first character, the marking EncodeRoute gives a drop with bit 15 set.
    // The reply comes back on route "6905".
    Open({5, 3}, true);
    Received request;
    WithDevice([&](Device &d) {
        request = d.ReadFrame();
        d.Send({DLE, DC1});
        d.Send(Frame(DC1, "6905", ReadReply(0, {42})));
    });
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 1) << LinkErrorText(link);
    FinishDevice();
    EXPECT_EQ(request.route, (Bytes{'6', '9', 0xB0, '5', '0', '3'}));
    EXPECT_EQ(value, 42);
}

TEST_F(SyMaxTest, NakBringsTheSameFrameAgainAndAnAckToggles)
{
    Open({5});
    Received first, again, next;
    // After DLE NAK the program must send identical bytes again. Once the reply is accepted and
    // acknowledged, the next request's header switches from DC1 to DC2 and its reply carries 1 in
    // the second byte.
    WithDevice([&](Device &d) {
        first = d.ReadFrame();
        d.Send({DLE, NAK});
        again = d.ReadFrame();
        d.Send({DLE, DC1});
        d.Send(Frame(DC1, "05", ReadReply(0, {1})));
        d.ReadControl();
        next = d.ReadFrame();
        d.Send({DLE, DC2});
        d.Send(Frame(DC2, "05", ReadReply(1, {2})));
        d.ReadControl();
    });
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 1) << LinkErrorText(link);
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 1) << LinkErrorText(link);
    FinishDevice();
    EXPECT_EQ(again.raw, first.raw);
    EXPECT_EQ(first.header, DC1);
    EXPECT_EQ(next.header, DC2);
    EXPECT_EQ(value, 2);
}

TEST_F(SyMaxTest, AReplyWithAnotherTransactionIsAcknowledgedAndDropped)
{
    Open({5});
    uint8_t ack = 0;
    WithDevice([&](Device &d) {
        d.ReadFrame();
        d.Send({DLE, DC1});
        // The reply has header DC2 and byte 0x77 while the request was DC1 with 0. The program
        // acknowledges with that frame's header but does not accept it as the answer, so the read
        // ends in a timeout.
        d.Send(Frame(DC2, "05", ReadReply(0x77, {1})));
        ack = d.ReadControl();
    });
    // This is set after the script has started, because the script only waits on the pty. The
    // short timeout keeps the expected failure quick.
    SetSerialParams(link, 115200, 1, 1, 30, 8);
    uint16_t value;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 0);
    FinishDevice();
    EXPECT_EQ(ack, DC2);
    EXPECT_STREQ(LinkErrorText(link), "Read reply timeout");
}

TEST_F(SyMaxTest, AFrameWithABadCheckIsRefusedAndTheRepeatAccepted)
{
    Open({5});
    uint8_t refusal = 0;
    WithDevice([&](Device &d) {
        d.ReadFrame();
        d.Send({DLE, DC1});
        Bytes bad = Frame(DC1, "05", ReadReply(0, {3}));
        // Flipping bits of the single check byte breaks the sum. The program must answer DLE NAK
        // and then accept the good frame sent again.
        bad.back() ^= 0x55;
        d.Send(bad);
        refusal = d.ReadControl();
        d.Send(Frame(DC1, "05", ReadReply(0, {3})));
        d.ReadControl();
    });
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 1) << LinkErrorText(link);
    FinishDevice();
    EXPECT_EQ(refusal, NAK);
    EXPECT_EQ(value, 3);
}

TEST_F(SyMaxTest, WithCrcTheCheckIsTwoBytesAndEnqRepeatsTheLastAcknowledgement)
{
    Open({5});
    // The first option turns on CRC, matching the Device made with true, which reads two check
    // bytes. A DLE ENQ sent after the acknowledgement must bring the same DC1 again.
    SetLinkOptions(link, 1, 0);
    Received request;
    uint8_t first = 0, repeated = 0;
    WithDevice(
        [&](Device &d) {
            request = d.ReadFrame();
            d.Send({DLE, DC1});
            d.Send(Frame(DC1, "05", ReadReply(0, {0xBEEF}), true));
            first = d.ReadControl();
            d.Send({DLE, ENQ});
            repeated = d.ReadControl();
        },
        true);
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 1) << LinkErrorText(link);
    FinishDevice();
    EXPECT_EQ(request.raw, Frame(DC1, "05", {0, 0, 0, 0, 0, 0}, true));
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(first, DC1);
    EXPECT_EQ(repeated, DC1);
}

TEST_F(SyMaxTest, AnUnansweredFrameIsPolledWithFillBytesAndEnq)
{
    Open({5});
    Bytes after;
    WithDevice([&](Device &d) {
        d.ReadFrame();
        // 24 bytes is two polls of twelve, each ten FILL bytes then DLE ENQ; these must be exactly
        // what follows the unanswered frame.
        after = pty.Read(24, 2000);
    });
    SetSerialParams(link, 115200, 1, 1, 10, 8);
    uint16_t value;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 0);
    FinishDevice();
    Bytes poll(10, FILL);
    poll.push_back(DLE);
    poll.push_back(ENQ);
    Bytes twoPolls = poll;
    twoPolls.insert(twoPolls.end(), poll.begin(), poll.end());
    EXPECT_EQ(after, twoPolls);
    EXPECT_STREQ(LinkErrorText(link), "Read reply timeout");
}

TEST_F(SyMaxTest, PriorityReadUsesItsOpcode)
{
    Open({5});
    // The second option selects priority reads: request opcode 0x20, and reply opcode 0x90 with
    // the value 0x1234 in its last two bytes.
    SetLinkOptions(link, 0, 1);
    Received request;
    WithDevice([&](Device &d) {
        request = d.ReadFrame();
        d.Send({DLE, DC1});
        d.Send(Frame(DC1, "05", {0x90, 0, 0, 0, 0, 0, 0, 0x12, 0x34}));
        d.ReadControl();
    });
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(link, 3, 1, &value), 1) << LinkErrorText(link);
    FinishDevice();
    EXPECT_EQ(request.data, (Bytes{0x20, 0, 0, 0, 0, 0, 4, 0, 0}));
    EXPECT_EQ(value, 0x1234);
}

TEST_F(SyMaxTest, InputRegistersTravelAsModbusFunction4)
{
    Open({5});
    Received request;
    WithDevice([&](Device &d) {
        request = d.ReadFrame();
        d.Send({DLE, DC1});
        // The reply wraps a Modbus function 4 answer: function 0x04, byte count 4, then 11 and 12,
        // high byte first.
        d.Send(Frame(DC1, "05", {0x92, 0xBA, 0, 0, 0x04, 0x04, 0x00, 0x0B, 0x00, 0x0C}));
        d.ReadControl();
    });
    uint16_t values[2] = {};
    EXPECT_EQ(ReadInputRegisters(link, 0, 10, 2, values), 2) << LinkErrorText(link);
    FinishDevice();
    // The request carries function 4 as 0x00 0x04, then 9 as the zero-based start for register 10,
    // then the count 2.
    EXPECT_EQ(request.data, (Bytes{0x22, 0xBA, 0xD5, 0x00, 0x04, 0x00, 0x09, 0x00, 0x02}));
    EXPECT_EQ(values[1], 12);
}

TEST_F(SyMaxTest, WithoutFreeBuffersARequestIsRefusedAndAFrameAnsweredWithDleSyn)
{
    Open({5});
    std::vector<MsgBuf *> held;
    // Drains every free buffer. With none left, the program refuses the request, and a frame that
    // then arrives unasked is answered with DLE SYN. The buffers are returned before TearDown
    // closes the link.
    while (MsgBuf *b = TakeBuffer(link))
        held.push_back(b);
    uint16_t value;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 0);
    EXPECT_STREQ(LinkErrorText(link), "Buffer shortage, try again");
    uint8_t answer = 0;
    WithDevice([&](Device &d) {
        d.Send(Frame(DC1, "05", ReadReply(0, {1})));
        answer = d.ReadControl();
    });
    FinishDevice();
    EXPECT_EQ(answer, 0x16); // SYN
    for (MsgBuf *b : held)
        ReturnBuffer(link, b);
}

// One refused reply. what names the instance, route and data form the frame the device answers
// with, and text is the message LinkErrorText must then give.
struct SyMaxBadReply {
    const char *what;
    int op; // 0 read, 1 write, 2 input registers
    std::string route;
    Bytes data;
    const char *text;
};

class SyMaxReplyCheckTest : public SyMaxTest,
                            public ::testing::WithParamInterface<SyMaxBadReply> {};

TEST_P(SyMaxReplyCheckTest, RefusesWithItsText)
{
    const SyMaxBadReply &c = GetParam();
    Open({5});
    WithDevice([&](Device &d) {
        d.ReadFrame();
        d.Send({DLE, DC1});
        d.Send(Frame(DC1, c.route, c.data));
        d.ReadControl();
    });
    // These values are also the data for the write case, and every case expects the call to return
    // 0.
    uint16_t values[2] = {1, 2};
    int result = c.op == 0   ? ReadRegisters(link, 1, 2, values)
                 : c.op == 1 ? WriteRegisters(link, 1, 2, values)
                             : ReadInputRegisters(link, 0, 1, 2, values);
    FinishDevice();
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(LinkErrorText(link), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SyMaxReplyCheckTest,
    ::testing::Values(
        SyMaxBadReply{"errorReply", 0, "05", {0xA2, 0, 4}, "(4) Illegal Rack Address"},
        SyMaxBadReply{"errorCode0", 0, "05", {0xA2, 0, 0}, "(0) No Error"},
        SyMaxBadReply{"errorCode136", 0, "05", {0xA2, 0, 136}, "(136) Error Noted During A Transfer"},
        SyMaxBadReply{"priorityStatus", 0, "05", {0x90, 0, 0, 0, 31, 0, 0}, "(31) End Of File"},
        SyMaxBadReply{"unknownOpcode", 0, "05", {0x55, 0, 0, 0}, "Can't deal with Reply Opcode 0x55."},
        SyMaxBadReply{"badRoute", 0, "0G", {0x86, 0, 0, 0, 0, 1}, "Bad Reply Route"},
        SyMaxBadReply{"shortRead", 0, "05", {0x86, 0, 0, 0}, "Read reply invalid"},
        // Two registers asked for, one carried: the second must not pass as read.
        SyMaxBadReply{"readCarriesFewer", 0, "05", {0x86, 0, 0, 0, 0, 1}, "Read reply invalid"},
        SyMaxBadReply{"priorityReadCarriesFewer", 0, "05", {0x90, 0, 0, 0, 0, 0, 0, 0, 1},
                      "Read reply invalid"},
        SyMaxBadReply{"carriedReadCarriesFewer", 2, "05", {0x92, 0xBA, 0, 0, 0x04, 2, 0, 1},
                      "Read reply invalid"},
        SyMaxBadReply{"writeError", 1, "05", {0xA2, 0, 7}, "(7) Protected Register"},
        SyMaxBadReply{"writeStatus", 1, "05", {0x92, 0, 0, 0, 9}, "(9) Read-only Register"},
        SyMaxBadReply{"writeOpcode", 1, "05", {0x86, 0, 0, 0}, "Write reply invalid"},
        SyMaxBadReply{"modbusException", 2, "05", {0x92, 0xBA, 0, 0, 0x84, 0x02},
                      "Modbus error reply 2 ILLEGAL DATA ADDRESS"},
        SyMaxBadReply{"carriedTooShort", 2, "05", {0x92, 0xBA, 0, 0, 0x04}, "Read reply invalid"},
        SyMaxBadReply{"carriedSyMaxError", 2, "05", {0x92, 0xBA, 0, 0, 0x04, 3}, "(3) Illegal Address"},
        SyMaxBadReply{"carriedWrongOpcode", 2, "05", {0x86, 0xBA, 0, 0, 0, 0, 1}, "Read reply invalid"}),
    [](const auto &info) { return std::string(info.param.what); });

// Here route[0] is the drop count. The drops 5 and 0x8003 give "05" and then '0' with bit 7 set
// followed by '3', and the remaining header bytes stay 0xFF. A non-hex 'g' makes CheckReplyRoute
// fail, while a route with no drops passes.
TEST(SyMaxRoute, EncodesDropsAsHexWithBit15InTheFirstCharacter)
{
    MsgBuf b{};
    const uint16_t route[9] = {2, 5, 0x8003};
    EncodeRoute(&b, route);
    EXPECT_EQ(Bytes(b.header, b.header + 6), (Bytes{0x30, 0x35, 0xB0, 0x33, 0xFF, 0xFF}));
    EXPECT_TRUE(CheckReplyRoute(&b));
    b.header[1] = 'g';
    EXPECT_FALSE(CheckReplyRoute(&b));
    MsgBuf empty{};
    const uint16_t none[9] = {0};
    EncodeRoute(&empty, none);
    EXPECT_TRUE(CheckReplyRoute(&empty));
}

} // namespace
