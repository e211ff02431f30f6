// Modbus RTU and ASCII masters against a scripted device on a pseudo-terminal.
#include <gtest/gtest.h>

#include <future>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include "link/serial_link.h"
#include "proto/checksum.h"
#include "proto/register_access.h"
#include "support/peers.h"

namespace {

Bytes WithCrc(Bytes frame)
{
    // Modbus RTU sends the CRC low byte first, so the request for registers 1 and 2 ends in C4 0B.
    uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

std::string AsciiFrame(const Bytes &bytes)
{
    // The checksum is the two's complement of the byte sum: 01 03 00 00 00 02 sums to 6, giving FA
    // as in the expected ASCII request below.
    uint8_t sum = 0;
    std::string s = ":";
    char hex[3];
    for (uint8_t b : bytes) {
        snprintf(hex, sizeof hex, "%02X", b);
        s += hex;
        sum = uint8_t(sum + b);
    }
    snprintf(hex, sizeof hex, "%02X", uint8_t(-sum));
    return s + hex + "\r\n";
}

Bytes ToBytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Bytes received on a terminal that nobody has read yet.
int InputPending(int fd)
{
    int n = 0;
    // A failed ioctl counts as nothing pending.
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// For the tests of what ends a wait early: a reply timeout (30 s) far beyond the bound that
// tells an early end from the timeout (10 s), so that a slow machine never blurs the two.
constexpr int LONG_TIMEOUT_TICKS = 3000;
constexpr long long EARLY_END_MS = 10000;

class ModbusSerialTest : public ::testing::Test {
protected:
    // Opens drop 1 at 19200 baud with a 50-tick, 500 ms, reply timeout; the dropped-frame test's
    // 450 ms lower bound relies on it.
    void Open(bool ascii)
    {
        link = ascii ? OpenModbusAsciiLink(pty.slavePath.c_str(), 1)
                     : OpenModbusRtuLink(pty.slavePath.c_str(), 1);
        ASSERT_NE(link, nullptr);
        SetSerialParams(link, 19200, 1, 1, 50, 8);
    }
    void TearDown() override
    {
        CloseLink(link);
        ResetFreePool();
    }
    // Serves one request: reads it (until its end) and answers with reply.
    std::unique_ptr<ScriptedPeer> Answer(size_t requestSize, Bytes reply)
    {
        // The reply is captured by copy because the peer thread runs after Answer returns. The
        // request is kept in the fixture for checks after Join, and an empty reply leaves the
        // request unanswered.
        return std::make_unique<ScriptedPeer>([this, requestSize, reply] {
            request = pty.Read(requestSize, 2000);
            if (!reply.empty())
                pty.Write(reply);
        });
    }

    PtyPair pty;
    LinkHandle *link = nullptr;
    Bytes request;
};

TEST_F(ModbusSerialTest, RtuReadSendsTheFrameAndReturnsTheValues)
{
    Open(false);
    // The reply's byte count of 4 carries two registers, 0x000A and 0xFFFF. The request is 8
    // bytes: drop, function 3, start address 0, count 2 and the CRC.
    auto peer = Answer(8, WithCrc({0x01, 0x03, 0x04, 0x00, 0x0A, 0xFF, 0xFF}));
    uint16_t values[2] = {};
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 2);
    peer->Join();
    EXPECT_EQ(request, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], 0xFFFF);
}

TEST_F(ModbusSerialTest, AsciiReadSendsTheFrameAndReturnsTheValues)
{
    Open(true);
    // 17 characters: the colon, twelve hex digits for six bytes, two for the checksum, then CR LF.
    auto peer = Answer(17, ToBytes(AsciiFrame({0x01, 0x03, 0x04, 0x12, 0x34, 0x00, 0x07})));
    uint16_t values[2] = {};
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 2);
    peer->Join();
    EXPECT_EQ(std::string(request.begin(), request.end()), ":010300000002FA\r\n");
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], 7);
}

TEST_F(ModbusSerialTest, RtuWriteSendsFunction16)
{
    Open(false);
    // A two-register function 16 request is 13 bytes: seven of header and byte count, four of data
    // and two of CRC. Register 100 goes out as address 0x0063, one lower.
    auto peer = Answer(13, WithCrc({0x01, 0x10, 0x00, 0x63, 0x00, 0x02}));
    const uint16_t values[2] = {0x1010, 65535};
    EXPECT_EQ(WriteRegisters(link, 100, 2, values), 2);
    peer->Join();
    EXPECT_EQ(request, WithCrc({0x01, 0x10, 0x00, 0x63, 0x00, 0x02, 0x04, 0x10, 0x10, 0xFF, 0xFF}));
}

TEST_F(ModbusSerialTest, GeneralReferenceRequestsGoOutAsFunctions20And21)
{
    Open(false);
    {
        // The function 20 request is 12 bytes with CRC: byte count 7, a reference-type byte, then
        // file 3, record 4 and length 2 as two bytes each. The reply holds 42 and 43 after its
        // byte count, sub-response length and type bytes.
        auto peer = Answer(12, WithCrc({0x01, 0x14, 0x06, 0x05, 0x06, 0x00, 0x2A, 0x00, 0x2B}));
        uint16_t values[2] = {};
        EXPECT_EQ(ReadGeneralReference(link, 3, 4, 2, values), 2) << LinkErrorText(link);
        peer->Join();
        EXPECT_EQ(request, WithCrc({0x01, 0x14, 0x07, 0x06, 0x00, 0x03, 0x00, 0x04, 0x00, 0x02}));
        EXPECT_EQ(values[0], 42);
        EXPECT_EQ(values[1], 43);
    }
    {
        // The device echoes a function 21 request. Register 10 goes out as record 9 with length 1,
        // followed by the value, while the read above sent record 4 unchanged.
        Bytes echo = {0x01, 0x15, 0x09, 0x03, 0x00, 0x00, 0x00, 0x09, 0x00, 0x01, 0x12, 0x34};
        auto peer = Answer(14, WithCrc(echo));
        const uint16_t value = 0x1234;
        EXPECT_EQ(WriteInputRegisters(link, 10, 1, &value), 1) << LinkErrorText(link);
        peer->Join();
        EXPECT_EQ(request, WithCrc(echo));
    }
}

// Each reply gets a valid CRC added, so only the named fault can make the master refuse it.
struct BadReply {
    const char *what;
    bool write;
    Bytes reply; // without the CRC
    const char *text;
};

class ModbusReplyCheckTest : public ModbusSerialTest,
                             public ::testing::WithParamInterface<BadReply> {};

TEST_P(ModbusReplyCheckTest, RefusesWithItsText)
{
    const BadReply &c = GetParam();
    Open(false);
    auto peer = Answer(c.write ? 11 : 8, WithCrc(c.reply));
    uint16_t values[2] = {1, 2};
    int result = c.write ? WriteRegisters(link, 1, 2, values) : ReadRegisters(link, 1, 2, values);
    peer->Join();
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(LinkErrorText(link), c.text);
}

// exception13 has no name for its code, so its text ends in a space after the number; wrongSize
// announces 4 data bytes but carries three.
INSTANTIATE_TEST_SUITE_P(
    Replies, ModbusReplyCheckTest,
    ::testing::Values(
        BadReply{"exception", false, {0x01, 0x83, 0x02}, "Modbus error reply 2 ILLEGAL DATA ADDRESS"},
        BadReply{"exception11", false, {0x01, 0x83, 0x0B},
                 "Modbus error reply 11 DOWNSTREAM DEVICE DIDN'T RESPOND"},
        BadReply{"exception13", false, {0x01, 0x83, 0x0D}, "Modbus error reply 13 "},
        BadReply{"wrongDrop", false, {0x02, 0x03, 0x04, 0, 1, 0, 2}, "Read reply had wrong drop"},
        BadReply{"wrongOpcode", false, {0x01, 0x04, 0x04, 0, 1, 0, 2}, "Read reply had wrong opcode"},
        BadReply{"byteCount", false, {0x01, 0x03, 0x02, 0, 1}, "Reply length 2 doesn't match query 2"},
        BadReply{"wrongSize", false, {0x01, 0x03, 0x04, 0, 1, 0}, "Read reply was wrong size"},
        BadReply{"writeException", true, {0x01, 0x90, 0x04}, "Modbus error reply 4 SLAVE DEVICE FAILURE"},
        BadReply{"writeSize", true, {0x01, 0x10, 0x00, 0x00, 0x00}, "Write reply was wrong size"},
        BadReply{"writeOpcode", true, {0x01, 0x06, 0x00, 0x00, 0x00, 0x02}, "Write reply had wrong opcode"},
        BadReply{"writeDrop", true, {0x07, 0x10, 0x00, 0x00, 0x00, 0x02}, "Write reply had wrong drop"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(ModbusSerialTest, FramesThatFailTheirCheckAreDroppedUntilTheTimeout)
{
    Open(false);
    Bytes corrupt = WithCrc({0x01, 0x03, 0x04, 0, 1, 0, 2});
    // Flipping one bit of the CRC makes the frame fail its check. The master discards it and keeps
    // waiting, so the read ends only at the 500 ms timeout.
    corrupt.back() ^= 1;
    auto peer = Answer(8, corrupt);
    uint16_t values[2];
    long long start = NowMs();
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_GE(NowMs() - start, 450);
    EXPECT_STREQ(LinkErrorText(link), "No reply to read command");
}

TEST_F(ModbusSerialTest, AsciiInLowerCaseFailsItsCheck)
{
    Open(true);
    std::string frame = AsciiFrame({0x01, 0x03, 0x04, 0xAB, 0xCD, 0x00, 0x01});
    // Lower-case hex digits make the frame fail its check, so the read ends as if nothing had
    // come.
    for (char &ch : frame)
        ch = char(tolower(ch));
    auto peer = Answer(17, ToBytes(frame));
    uint16_t values[2];
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "No reply to read command");
}

TEST_F(ModbusSerialTest, AnOverlongRtuFrameEndsTheWaitAtOnce)
{
    Open(false);
    SetSerialParams(link, 19200, 1, 1, LONG_TIMEOUT_TICKS, 8);
    // 300 bytes in one burst are more than an RTU frame can hold. With a 30 s timeout, only an
    // early end of the wait keeps the read under the 10 s bound.
    auto peer = Answer(8, Bytes(300, 0x01));
    uint16_t values[2];
    long long start = NowMs();
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_LT(NowMs() - start, EARLY_END_MS);
    EXPECT_STREQ(LinkErrorText(link), "No reply to read command");
}

TEST_F(ModbusSerialTest, AnEmptyAsciiFrameEndsTheWaitAtOnce)
{
    Open(true);
    SetSerialParams(link, 19200, 1, 1, LONG_TIMEOUT_TICKS, 8);
    // A colon followed directly by CR LF is a frame with no bytes; only the early end is checked
    // here, not the error text.
    auto peer = Answer(17, ToBytes(":\r\n"));
    uint16_t values[2];
    long long start = NowMs();
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_LT(NowMs() - start, EARLY_END_MS);
}

TEST_F(ModbusSerialTest, ALateReplyIsNotTakenForTheNextRequest)
{
    Open(false);
    // 20 ticks, 200 ms, so the first read gives up well before the peer is released.
    SetSerialParams(link, 19200, 1, 1, 20, 8);
    std::promise<void> firstGaveUp, lateReplySent;
    ScriptedPeer peer([&] {
        pty.Read(8, 10000);
        firstGaveUp.get_future().wait(); // the reply comes after the request has given up
        pty.Write(WithCrc({0x01, 0x03, 0x04, 0, 1, 0, 2}));
        lateReplySent.set_value();
        pty.Read(8, 10000);
        pty.Write(WithCrc({0x01, 0x03, 0x04, 0, 5, 0, 6}));
    });
    uint16_t values[2];
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    firstGaveUp.set_value();
    // The peer is let go only after the first read has returned, so the late reply arrives with no
    // request waiting.
    lateReplySent.get_future().wait();
    // The next request goes out once the link has taken the late reply in and the line has
    // been quiet for longer than the pause that ends a frame.
    for (long long end = NowMs() + 10000; NowMs() < end && InputPending(pty.slave) > 0;)
        usleep(1000);
    // The loop above polls, for at most 10 s, until the link has read every late byte off the
    // slave side; this sleep is the quiet time that follows.
    usleep(100000);
    // The long timeout means only a mistaken frame, not a slow machine, can fail this read; values
    // 5 and 6 show the late 1 and 2 were not taken.
    SetSerialParams(link, 19200, 1, 1, LONG_TIMEOUT_TICKS, 8);
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 2) << LinkErrorText(link);
    EXPECT_EQ(values[0], 5);
}

TEST_F(ModbusSerialTest, EscDuringAWaitAborts)
{
    Open(false);
    SetSerialParams(link, 19200, 1, 1, LONG_TIMEOUT_TICKS, 8);
    // Static so the captureless lambda can count its calls.
    static int calls;
    calls = 0;
    // Returns 1 on the first four calls and 0 on the fifth, which aborts the wait; so calls ends
    // at exactly 5 and the 30 s timeout never comes into play.
    SetIdleCallback(link, [](uint32_t) { return ++calls < 5 ? 1 : 0; }, 0);
    uint16_t values[2];
    long long start = NowMs();
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_LT(NowMs() - start, EARLY_END_MS);
    EXPECT_STREQ(LinkErrorText(link), "Application idle abort");
    EXPECT_EQ(calls, 5);
}

TEST_F(ModbusSerialTest, ASilentDeviceEndsInTheTimeoutWithTheIdleRoutineTurning)
{
    Open(false);
    static int calls;
    calls = 0;
    // Always 1, so only the 500 ms timeout ends the read; at least 45 calls show the routine keeps
    // being called all through the wait.
    SetIdleCallback(link, [](uint32_t) { return ++calls, 1; }, 0);
    uint16_t values[2];
    long long start = NowMs();
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    long long took = NowMs() - start;
    EXPECT_GE(took, 490);
    EXPECT_LT(took, 2500);
    EXPECT_GE(calls, 45);
    EXPECT_STREQ(LinkErrorText(link), "No reply to read command");
}

double CpuSeconds()
{
    // User plus system time of the whole process, so a spinning link thread shows up even while
    // the test thread sleeps.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The device goes away while a request waits for its reply: a long timeout, so that only the
// hang-up can end the wait within the bound.
void PullWhileWaiting(PtyPair &pty, LinkHandle *link)
{
    SetSerialParams(link, 19200, 1, 1, LONG_TIMEOUT_TICKS, 8);
    // The peer waits for the request, then closes both sides of the pseudo-terminal; that is the
    // hang-up the waiting read must notice.
    ScriptedPeer peer([&pty] {
        pty.Read(8, 10000);
        pty.CloseMaster();
        close(pty.slave);
        pty.slave = -1;
    });
    uint16_t values[2];
    long long start = NowMs();
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_LT(NowMs() - start, EARLY_END_MS);
    EXPECT_STREQ(LinkErrorText(link), "Serial port disconnected");
}

TEST_F(ModbusSerialTest, APulledDeviceNeitherHangsNorSpins)
{
    Open(false);
    PullWhileWaiting(pty, link);
    // A reader thread that spun on the dead device would use most of a core in this second.
    double cpu = CpuSeconds();
    usleep(1000000);
    EXPECT_LT(CpuSeconds() - cpu, 0.1);
    uint16_t values[2];
    long long start = NowMs();
    // Once disconnected, a later request fails well within the bound with the same text instead of
    // waiting out the 30 s timeout.
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_LT(NowMs() - start, EARLY_END_MS);
    EXPECT_STREQ(LinkErrorText(link), "Serial port disconnected");
}

TEST_F(ModbusSerialTest, APulledPortsNameNowLeadingToAnotherTerminalIsLeftAlone)
{
    // Pseudo-terminal numbers are handed out again to whoever makes the next one, so the name
    // of a pulled one soon leads to some other program's terminal; the link must not take it.
    char dir[] = "/tmp/varn-pulled-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string name = std::string(dir) + "/COM1";
    // The link is opened through a symlink, so the name it holds is not the pseudo-terminal's own
    // path.
    ASSERT_EQ(symlink(pty.slavePath.c_str(), name.c_str()), 0);
    link = OpenModbusRtuLink(name.c_str(), 1);
    ASSERT_NE(link, nullptr);
    PullWhileWaiting(pty, link);
    PtyPair other;
    ASSERT_EQ(unlink(name.c_str()), 0);
    // The same name now leads to a live terminal, yet the read must still report the disconnect.
    ASSERT_EQ(symlink(other.slavePath.c_str(), name.c_str()), 0);
    uint16_t values[2];
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "Serial port disconnected");
    // Nothing may reach the other terminal, which shows the link did not reopen the name.
    EXPECT_TRUE(other.Collect(100).empty()) << "a request went to another program's terminal";
    unlink(name.c_str());
    rmdir(dir);
}

} // namespace
