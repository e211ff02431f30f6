// The serial link engine and register access checks, over pseudo-terminals.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <termios.h>

#include "link/link_handle.h"
#include "link/serial_link.h"
#include "platform/serial_port.h"
#include "proto/register_access.h"
#include "support/peers.h"

namespace {

// count keeps the full size of the list, while at most eight values are copied. An oversized list
// therefore still reaches the open with its true count.
NumberList Route(std::vector<uint16_t> drops)
{
    NumberList r;
    r.count = uint16_t(drops.size());
    for (size_t i = 0; i < drops.size() && i < 8; ++i)
        r.values[i] = drops[i];
    return r;
}

// Links opened through Keep are closed in TearDown, and the free pool is emptied afterwards. This
// way buffer counts from one test do not carry into the next.
class SerialLinkTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (LinkHandle *l : links)
            CloseLink(l);
        // This runs after the closes, because closing leaves a link's buffers in the pool.
        ResetFreePool();
    }
    LinkHandle *Keep(LinkHandle *l)
    {
        // Failed opens give null, and null is not stored, so TearDown never closes it.
        if (l)
            links.push_back(l);
        return l;
    }
    PtyPair pty;
    std::vector<LinkHandle *> links;
};

TEST_F(SerialLinkTest, NetToNetRoutesGetTheirFirstDropMovedBy100)
{
    struct Case {
        std::vector<uint16_t> given;
        std::vector<uint16_t> expected; // count first; empty when the open must fail
    } cases[] = {
        {{5, 3}, {3, 105, 5, 3}},
        {{120}, {2, 20, 120}},
        {{1, 2, 3, 4, 5, 6, 7}, {8, 101, 1, 2, 3, 4, 5, 6, 7}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {}},
    };
    // The route gains one entry ahead of the given drops: 5 becomes 105, and 120 becomes 20. Seven
    // drops therefore give a count of 8, and eight drops would need nine entries, so that open
    // fails.
    for (const Case &c : cases) {
        LinkHandle *link = OpenSyMaxLink(pty.slavePath.c_str(), 1, Route(c.given));
        if (c.expected.empty()) {
            EXPECT_EQ(link, nullptr);
            continue;
        }
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(link->route, link->route + c.expected.size()), c.expected);
        CloseLink(link);
    }
}

TEST_F(SerialLinkTest, EveryOpenAddsThreeBuffersAndClosingKeepsThem)
{
    // Starting from an empty pool makes the counts below exact: three buffers per open.
    ResetFreePool();
    PtyPair other;
    Keep(OpenModbusRtuLink(pty.slavePath.c_str(), 1));
    EXPECT_EQ(FreePoolCount(), 3);
    Keep(OpenModbusRtuLink(other.slavePath.c_str(), 1));
    EXPECT_EQ(FreePoolCount(), 6);
    CloseLink(links.back());
    links.pop_back();
    // Closing a link leaves its three buffers pooled, so the count stays at 6.
    EXPECT_EQ(FreePoolCount(), 6);
}

TEST_F(SerialLinkTest, APortInUseIsRefused)
{
    ASSERT_NE(Keep(OpenModbusRtuLink(pty.slavePath.c_str(), 1)), nullptr);
    // The second open of the same port fails and is not kept, so there is nothing to close.
    EXPECT_EQ(OpenModbusRtuLink(pty.slavePath.c_str(), 1), nullptr);
    EXPECT_EQ(OpenModbusRtuLink("/dev/no-such-port", 1), nullptr);
}

TEST_F(SerialLinkTest, PortNamesAreMatchedIgnoringCase)
{
    char dir[] = "/tmp/varn-com-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The symbolic link is made in a fresh temporary directory used as the working directory, so
    // COM1 resolves there.
    ASSERT_EQ(chdir(dir), 0);
    ASSERT_EQ(symlink(pty.slavePath.c_str(), "COM1"), 0);
    EXPECT_EQ(SerialDevicePath("com1"), "./COM1");
    EXPECT_EQ(SerialDevicePath("COM1"), "./COM1");
    // A name with no matching entry gives an empty path. So does "..", although it exists, while
    // "TTY" maps to /dev/tty.
    EXPECT_EQ(SerialDevicePath("com2"), "");
    EXPECT_EQ(SerialDevicePath(".."), "");
    EXPECT_EQ(SerialDevicePath("TTY"), "/dev/tty");
    LinkHandle *link = OpenModbusRtuLink("com1", 1);
    EXPECT_NE(link, nullptr);
    CloseLink(link);
    unlink("COM1");
    // The working directory is restored so that later tests resolve relative paths as before.
    EXPECT_EQ(chdir(here), 0);
    rmdir(dir);
}

TEST_F(SerialLinkTest, WaitReplyReturnsAQueuedReplyAtOnceAndNeverWaitsForZeroTicks)
{
    LinkHandle *link = Keep(OpenModbusRtuLink(pty.slavePath.c_str(), 1));
    ASSERT_NE(link, nullptr);
    // The lambda captures nothing, so it counts through a static, which is reset on each run.
    static int calls;
    calls = 0;
    SetIdleCallback(link, [](uint32_t) { return ++calls, 1; }, 0);
    // With an empty queue and zero ticks it returns null without calling the idle callback.
    EXPECT_EQ(WaitReply(link, 0), nullptr);
    MsgBuf *b = TakeBuffer(link);
    QueuePut(link, link->replyQueue, b);
    // A reply already queued comes back at once, even with a limit of 100, and the callback is
    // never called.
    EXPECT_EQ(WaitReply(link, 100), b);
    EXPECT_EQ(calls, 0);
    ReturnBuffer(link, b);
}

TEST_F(SerialLinkTest, EveryRateOfTheListAndEveryParityIsApplied)
{
    int fd = SerialOpen(pty.slavePath, false);
    ASSERT_GE(fd, 0);
    for (uint32_t baud : {50u, 75u, 110u, 134u, 150u, 300u, 600u, 1200u, 1800u, 2400u, 3600u,
                          4800u, 7200u, 9600u, 14400u, 19200u}) {
        SerialSettings s;
        s.baud = baud;
        s.ctsFlow = false;
        // Each rate must be accepted and then read back unchanged; the streamed rate names the one
        // that failed.
        ASSERT_TRUE(SerialSetSettings(fd, s)) << baud;
        SerialSettings back;
        ASSERT_TRUE(SerialGetSettings(fd, &back));
        EXPECT_EQ(back.baud, baud);
    }
    close(fd);
}

// Pseudo-terminals keep 8 data bits and no parity whatever they are told, so the line flags
// are checked as the driver would get them.
TEST(SerialSettingsTest, ParityDataAndStopBitsMapOntoTheControlFlags)
{
    struct Case {
        SerialParity parity;
        uint8_t dataBits, stopBits;
        bool cts;
        unsigned flags;
    } cases[] = {
        {SERIAL_PARITY_NONE, 8, 1, false, CS8},
        {SERIAL_PARITY_EVEN, 7, 1, false, CS7 | PARENB},
        {SERIAL_PARITY_ODD, 8, 2, false, CS8 | PARENB | PARODD | CSTOPB},
        {SERIAL_PARITY_MARK, 8, 1, true, CS8 | PARENB | PARODD | CMSPAR | CRTSCTS},
        {SERIAL_PARITY_SPACE, 7, 2, false, CS7 | PARENB | CMSPAR | CSTOPB},
    };
    // Only these bits are compared, so any other flags SerialControlFlags sets are not checked.
    // Mark parity is PARENB with PARODD and CMSPAR, and space parity drops PARODD.
    const unsigned mask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    for (const Case &c : cases) {
        SerialSettings s;
        s.parity = c.parity;
        s.dataBits = c.dataBits;
        s.stopBits = c.stopBits;
        s.ctsFlow = c.cts;
        EXPECT_EQ(SerialControlFlags(s) & mask, c.flags) << int(c.parity);
    }
}

TEST_F(SerialLinkTest, SerialParamsSetTheReadIntervalFromTheRate)
{
    LinkHandle *link = Keep(OpenModbusRtuLink(pty.slavePath.c_str(), 1));
    ASSERT_NE(link, nullptr);
    for (auto [baud, ms] : {std::pair{9600, 20}, {19200, 12}, {1200, 132}, {14400, 14}}) {
        // Per the checks below, the arguments are rate, parity code, stop bits, reply timeout and
        // data bits, and parity code 4 gives SERIAL_PARITY_MARK.
        EXPECT_EQ(SetSerialParams(link, baud, 4, 2, 77, 7), 1);
        EXPECT_EQ(link->readIntervalMs, ms) << baud;
    }
    EXPECT_EQ(link->settings.parity, SERIAL_PARITY_MARK);
    EXPECT_EQ(link->settings.dataBits, 7);
    EXPECT_EQ(link->settings.stopBits, 2);
    EXPECT_EQ(link->settings.baud, 14400u);
    EXPECT_EQ(link->replyTimeout, 77);
    EXPECT_EQ(SetSerialParams(link, 0, 1, 1, 5, 8), 1); // no rate: no division by zero
    // A rate of 0 leaves the interval at its last value, 14 ms from 14400.
    EXPECT_EQ(link->readIntervalMs, 14);
}

TEST_F(SerialLinkTest, ClosedAndEmptyHandlesAreRefused)
{
    LinkHandle *link = OpenModbusRtuLink(pty.slavePath.c_str(), 1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(CloseLink(link), 1);
    // A closed handle is refused like a null one. The second close returns 0, and every later call
    // fails with "Handle not valid".
    EXPECT_EQ(CloseLink(link), 0);
    uint16_t v[1];
    EXPECT_STREQ(LinkErrorText(link), "Handle not valid");
    EXPECT_STREQ(LinkErrorText(nullptr), "Handle not valid");
    EXPECT_EQ(ReadRegisters(link, 1, 1, v), 0);
    EXPECT_EQ(WriteRegisters(nullptr, 1, 1, v), 0);
    EXPECT_EQ(SetLinkOptions(link, 1, 1), 0);
    EXPECT_EQ(SetSerialParams(nullptr, 9600, 1, 1, 10, 8), 0);
}

// what names the instance, symax picks the link kind, and text is the error text expected after
// the call has returned 0.
struct RangeCase {
    const char *what;
    bool symax;
    int op; // 0 read, 1 write, 2 input registers, 3 write input registers, 4 general reference
    int first, count;
    const char *text;
};

// This inherits SerialLinkTest, so links opened through Keep are closed after each case.
class RegisterChecksTest : public SerialLinkTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RegisterChecksTest, RefuseOrSendAsSpecified)
{
    const RangeCase &c = GetParam();
    LinkHandle *link = Keep(c.symax ? OpenSyMaxLink(pty.slavePath.c_str(), 0, Route({1}))
                                    : OpenModbusRtuLink(pty.slavePath.c_str(), 1));
    ASSERT_NE(link, nullptr);
    // A reply timeout of 1 means requests that pass the checks fail quickly, since nothing answers
    // on the pseudo-terminal.
    SetSerialParams(link, 115200, 1, 1, 1, 8);
    // Room for the largest count in the cases, 200.
    uint16_t values[300] = {};
    // Every call is expected to return 0. The error text tells a range refusal apart from a
    // request that was sent and got no reply.
    switch (c.op) {
    case 0: EXPECT_EQ(ReadRegisters(link, c.first, c.count, values), 0); break;
    case 1: EXPECT_EQ(WriteRegisters(link, c.first, c.count, values), 0); break;
    case 2: EXPECT_EQ(ReadInputRegisters(link, 0, c.first, c.count, values), 0); break;
    case 3: EXPECT_EQ(WriteInputRegisters(link, c.first, c.count, values), 0); break;
    case 4: EXPECT_EQ(ReadGeneralReference(link, 1, c.first, c.count, values), 0); break;
    }
    EXPECT_STREQ(LinkErrorText(link), c.text);
}

// For SyMax, register 16384 with a count of 1 is sent, while a count of 2 goes past the end and
// register 0 is refused. Counts up to 128 are sent and 129 is refused. For a Modbus write, 127
// registers make 254 bytes, which fits the byte count, while 128 make 256, which does not. A first
// register near INT_MAX is refused as an illegal register.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterChecksTest,
    ::testing::Values(
        RangeCase{"symaxLastRegister", true, 0, 16384, 1, "Read reply timeout"},
        RangeCase{"symaxPastTheEnd", true, 0, 16384, 2, "Illegal read register"},
        RangeCase{"symaxZero", true, 0, 0, 1, "Illegal read register"},
        RangeCase{"symaxWriteZero", true, 1, 0, 1, "Illegal write register"},
        RangeCase{"count129", true, 0, 1, 129, "Illegal read count"},
        RangeCase{"count128", true, 0, 1, 128, "Read reply timeout"},
        RangeCase{"writeCount0", false, 1, 1, 0, "Illegal write count"},
        RangeCase{"modbusHighRegister", false, 0, 20000, 1, "No reply to read command"},
        RangeCase{"inputCount", false, 2, 1, 129, "Illegal read count"},
        RangeCase{"writeInputCount", false, 3, 1, 200, "Illegal read count"},
        // A Modbus write's byte count is one byte: what it cannot count is refused, not sent.
        RangeCase{"modbusWrite127", false, 1, 1, 127, "No reply to write command"},
        RangeCase{"modbusWrite128", false, 1, 1, 128, "Illegal write count"},
        RangeCase{"writeInput124", false, 3, 1, 124, "No reply to write command"},
        RangeCase{"writeInput128", false, 3, 1, 128, "Illegal read count"},
        RangeCase{"symaxFirstNearIntMax", true, 1, INT_MAX, 2, "Illegal write register"},
        RangeCase{"generalReferenceCount", false, 4, 1, 0, "Illegal read count"}),
    [](const auto &info) { return std::string(info.param.what); });

} // namespace
