// Modbus TCP client against scripted loopback servers.
#include <gtest/gtest.h>

#include "link/serial_link.h"
#include "proto/modbus_tcp.h"
#include "proto/register_access.h"
#include "support/peers.h"

namespace {

// A reply frame: the transaction of request, unit, then pdu.
Bytes Reply(const Bytes &request, uint8_t unit, const Bytes &pdu)
{
    // Copies the transaction identifier from the request, padding to two zero bytes if the request
    // is shorter. Then come protocol 0 and a length that counts the unit byte with the PDU, so a
    // six-byte PDU gives length 7.
    Bytes r(request.begin(), request.begin() + std::min<size_t>(2, request.size()));
    r.resize(2);
    for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t((pdu.size() + 1) >> 8),
                      uint8_t(pdu.size() + 1), unit})
        r.push_back(b);
    for (uint8_t b : pdu)
        r.push_back(b);
    return r;
}

class ModbusTcpTest : public ::testing::Test {
protected:
    void Connect(int port, int unit = 1)
    {
        // Of these settings, only the 50-tick, 500 ms, reply timeout matters for TCP, as the last
        // test shows.
        link = OpenModbusTcpLink("127.0.0.1", port, unit);
        ASSERT_NE(link, nullptr);
        SetSerialParams(link, 9600, 0, 1, 50, 8);
    }
    void TearDown() override { CloseLink(link); }
    LinkHandle *link = nullptr;
};

TEST_F(ModbusTcpTest, ReadSendsTwelveBytesAndTakesTheValues)
{
    Bytes request;
    // Each handler gets the accepted socket and the connection's index. A read request is 12
    // bytes: 7 of header, then function, start address and count.
    ScriptedTcpServer server([&](int c, int) {
        request = RecvBytes(c, 12);
        SendBytes(c, Reply(request, 255, {0x03, 0x04, 0x00, 0x2A, 0xFF, 0xFE}));
    });
    Connect(server.port, 255);
    uint16_t values[2] = {};
    // A successful TCP read returns 1, not the register count.
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 1) << LinkErrorText(link);
    ASSERT_EQ(request.size(), 12u);
    // The transaction identifier is left out because its value is not fixed. The rest is protocol
    // 0, length 6, unit 255, function 3, address 0 for register 1, and count 2.
    EXPECT_EQ(Bytes(request.begin() + 2, request.end()),
              (Bytes{0x00, 0x00, 0x00, 0x06, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(values[0], 42);
    EXPECT_EQ(values[1], 0xFFFE);
}

TEST_F(ModbusTcpTest, TransactionIdentifiersCountUpAndOldRepliesAreSkipped)
{
    ScriptedTcpServer server([&](int c, int) {
        Bytes first = RecvBytes(c, 12);
        SendBytes(c, Reply(first, 1, {0x03, 0x02, 0x00, 0x01}));
        Bytes second = RecvBytes(c, 12);
        // Each request's transaction identifier is one more than the previous one.
        EXPECT_EQ(uint16_t(second[0] << 8 | second[1]), uint16_t((first[0] << 8 | first[1]) + 1));
        // The previous request's reply once more, then the right one.
        SendBytes(c, Reply(first, 1, {0x03, 0x02, 0x00, 0x07}));
        SendBytes(c, Reply(second, 1, {0x03, 0x02, 0x00, 0x09}));
    });
    Connect(server.port);
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(link, 5, 1, &value), 1);
    EXPECT_EQ(value, 1);
    // The stale reply carrying 7 is skipped by its old identifier, so the value read is 9.
    EXPECT_EQ(ReadRegisters(link, 5, 1, &value), 1);
    EXPECT_EQ(value, 9);
}

struct TcpBadReply {
    const char *what;
    uint8_t unit;
    Bytes pdu;
    const char *text;
};

class TcpReplyCheckTest : public ModbusTcpTest, public ::testing::WithParamInterface<TcpBadReply> {};

TEST_P(TcpReplyCheckTest, RefusesWithItsText)
{
    const TcpBadReply &c = GetParam();
    // Answers with the case's unit and PDU but keeps the request's transaction identifier, so only
    // the named fault is wrong.
    ScriptedTcpServer server([&](int s, int) { SendBytes(s, Reply(RecvBytes(s, 12), c.unit, c.pdu)); });
    Connect(server.port);
    uint16_t values[2];
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_STREQ(LinkErrorText(link), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TcpReplyCheckTest,
    ::testing::Values(
        TcpBadReply{"exception2", 1, {0x83, 0x02}, "ILLEGAL DATA ADDRESS"},
        TcpBadReply{"exception11", 1, {0x83, 0x0B}, "DOWNSTREAM DEVICE DIDN'T RESPOND"},
        TcpBadReply{"exception13", 1, {0x83, 0x0D}, "Modbus error reply 13"},
        TcpBadReply{"exception0", 1, {0x83, 0x00}, "Modbus error reply 0"},
        TcpBadReply{"wrongUnit", 2, {0x03, 0x04, 0, 1, 0, 2}, "Reply drop doesn't match query"},
        TcpBadReply{"wrongOpcode", 1, {0x04, 0x04, 0, 1, 0, 2}, "Reply opcode doesn't match query"},
        TcpBadReply{"byteCount", 1, {0x03, 0x02, 0, 1}, "Reply length 2 doesn't match query 2"},
        TcpBadReply{"missingValues", 1, {0x03, 0x04, 0, 1}, "Reply length 4 doesn't match query 2"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(ModbusTcpTest, AReplyAnnouncingMoreThanAnyValidReplyIsRefused)
{
    ScriptedTcpServer server([&](int c, int) {
        Bytes request = RecvBytes(c, 12);
        // Right transaction, protocol 0, length 0xFFFF, unit 1 and function 3. The length alone
        // exceeds any valid reply, and the padding to 2000 bytes leaves plenty to throw away.
        Bytes huge = {request[0], request[1], 0, 0, 0xFF, 0xFF, 1, 0x03};
        huge.resize(2000, 0xAA);
        SendBytes(c, huge);
        // The next request still works: the rest of the oversized reply is thrown away.
        Bytes next = RecvBytes(c, 12);
        SendBytes(c, Reply(next, 1, {0x03, 0x02, 0x12, 0x34}));
    });
    Connect(server.port);
    uint16_t values[2];
    EXPECT_EQ(ReadRegisters(link, 1, 2, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "Recv Reply message too large");
    // A one-register read succeeds, so no leftover byte of the huge reply was taken as this reply.
    EXPECT_EQ(ReadRegisters(link, 1, 1, values), 1) << LinkErrorText(link);
    EXPECT_EQ(values[0], 0x1234);
}

// The byte count of a reply is one byte: 127 registers (and 126 by function 20) are the most a
// reply can carry.
TEST_F(ModbusTcpTest, TheLongestRepliesFit)
{
    ScriptedTcpServer server([&](int c, int) {
        Bytes request = RecvBytes(c, 12);
        // Byte count 254 carries 127 registers, valued 0 to 126.
        Bytes pdu = {0x03, 254};
        for (int i = 0; i < 127; ++i) {
            pdu.push_back(0);
            pdu.push_back(uint8_t(i));
        }
        SendBytes(c, Reply(request, 1, pdu));
        // A function 20 request is 16 bytes: 7 of header, function, byte count and the 7-byte
        // sub-request.
        request = RecvBytes(c, 16);
        // Byte count 254, sub-response length 253, then a reference-type byte. Each value has 1 in
        // the high byte and i in the low, so the last one, i = 125, is 0x17D.
        pdu = {0x14, 254, 253, 0x06};
        for (int i = 0; i < 126; ++i) {
            pdu.push_back(1);
            pdu.push_back(uint8_t(i));
        }
        SendBytes(c, Reply(request, 1, pdu));
    });
    Connect(server.port);
    uint16_t values[127];
    EXPECT_EQ(ReadRegisters(link, 1, 127, values), 1) << LinkErrorText(link);
    EXPECT_EQ(values[126], 126);
    EXPECT_EQ(ReadGeneralReference(link, 1, 0, 126, values), 1) << LinkErrorText(link);
    EXPECT_EQ(values[125], 0x17D);
}

// A write's byte count is one byte too: 127 registers by function 16 and 124 by function 21
// are the most a request can carry; one more is refused before anything is sent.
TEST_F(ModbusTcpTest, TheLongestWritesAreFramedWholeAndLongerOnesRefused)
{
    Bytes write16, write21;
    ScriptedTcpServer server([&](int c, int) {
        // A function 16 request is 13 bytes of header, function, address, count and byte count,
        // then 2 per register; 127 registers make the byte count 254.
        write16 = RecvBytes(c, 13 + 2 * 127);
        SendBytes(c, Reply(write16, 1, {0x10, 0x00, 0x00, 0x00, 127}));
        // Function 21 adds a 7-byte sub-request header after the byte count: 16 bytes, then 2 per
        // register, so 124 registers give a byte count of 7 + 248 = 255.
        write21 = RecvBytes(c, 16 + 2 * 124);
        // The reply echoes the request's PDU, which starts after the 7-byte header.
        SendBytes(c, Reply(write21, 1, Bytes(write21.begin() + 7, write21.end())));
    });
    Connect(server.port);
    uint16_t values[128];
    for (int i = 0; i < 128; ++i)
        values[i] = uint16_t(0x100 + i);
    EXPECT_EQ(WriteRegisters(link, 1, 127, values), 1) << LinkErrorText(link);
    EXPECT_EQ(WriteInputRegisters(link, 1, 124, values), 1) << LinkErrorText(link);
    ASSERT_EQ(write16.size(), 13u + 2 * 127);
    EXPECT_EQ(write16[12], 254);
    EXPECT_EQ(write16.back(), uint8_t(0x100 + 126));
    ASSERT_EQ(write21.size(), 16u + 2 * 124);
    EXPECT_EQ(write21[8], 255);
    EXPECT_EQ(write21.back(), uint8_t(0x100 + 123));

    // 128 registers would need a byte count of 256, and 125 by function 21 would need 257; neither
    // fits in one byte.
    EXPECT_EQ(WriteRegisters(link, 1, 128, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "Illegal write count");
    EXPECT_EQ(WriteInputRegisters(link, 1, 125, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "Illegal read count");
}

TEST_F(ModbusTcpTest, AResetGivesTheSocketTextAndTheNextRequestReconnects)
{
    // Two connections are served, and the handler's index tells the first from the second.
    ScriptedTcpServer server(
        [&](int c, int index) {
            Bytes request = RecvBytes(c, 12);
            if (index == 0) {
                // SO_LINGER on with a zero time makes the close send a reset instead of an orderly
                // shutdown.
                linger hard{1, 0}; // close with a reset
                setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return;
            }
            SendBytes(c, Reply(request, 1, {0x03, 0x02, 0x00, 0x05}));
        },
        2);
    Connect(server.port);
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 0);
    std::string text = LinkErrorText(link);
    // Whether the reset surfaces in the send or in the receive depends on timing, so either text
    // is accepted.
    EXPECT_TRUE(text == "Recv Circuit reset by peer" || text == "Send Circuit reset by peer") << text;
    // This read opens a new connection, served by the second handler.
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 1) << LinkErrorText(link);
    EXPECT_EQ(value, 5);
}

TEST_F(ModbusTcpTest, APeerThatClosesGivesReplyTimeoutAndTheNextRequestReconnects)
{
    ScriptedTcpServer server(
        [&](int c, int index) {
            Bytes request = RecvBytes(c, 12);
            // The first connection ends without any reply; the link reports that as a reply
            // timeout.
            if (index == 1)
                SendBytes(c, Reply(request, 1, {0x03, 0x02, 0x00, 0x06}));
        },
        2);
    Connect(server.port);
    // 20 ticks, 200 ms, keep the failing first read short.
    SetSerialParams(link, 0, 0, 1, 20, 8);
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 0);
    EXPECT_STREQ(LinkErrorText(link), "Reply timeout");
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 1) << LinkErrorText(link);
    EXPECT_EQ(value, 6);
}

TEST_F(ModbusTcpTest, EscDuringTheWaitAborts)
{
    ScriptedTcpServer server([&](int c, int) {
        RecvBytes(c, 12);
        // Waits for a byte that never comes, keeping the connection open and silent.
        RecvBytes(c, 1, 2000);
    });
    Connect(server.port);
    SetSerialParams(link, 0, 0, 1, 3000, 8); // 30 s: only the idle routine ends it early
    static int calls;
    calls = 0;
    // Returns 0 on the third call, which aborts the wait long before the 30 s timeout.
    SetIdleCallback(link, [](uint32_t) { return ++calls < 3 ? 1 : 0; }, 0);
    uint16_t value;
    long long start = NowMs();
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 0);
    EXPECT_LT(NowMs() - start, 10000);
    EXPECT_STREQ(LinkErrorText(link), "Application idle abort");
}

TEST(ModbusTcpOpen, FailsForAnUnknownHostOrARefusedConnection)
{
    // A name under the reserved .invalid domain never resolves, a free loopback port has no
    // listener and refuses, and 300 is out of range for an IPv4 octet.
    EXPECT_EQ(OpenModbusTcpLink("no-such-host.invalid", 502, 1), nullptr);
    EXPECT_EQ(OpenModbusTcpLink("127.0.0.1", FreeLoopbackPort(), 1), nullptr);
    EXPECT_EQ(OpenModbusTcpLink("300.0.0.1", 502, 1), nullptr);
}

TEST(ModbusTcpOpen, SetSerialParamsChangesOnlyTheReplyTimeout)
{
    ScriptedTcpServer server([&](int c, int) {
        RecvBytes(c, 12);
        RecvBytes(c, 1, 2500);
    });
    LinkHandle *link = OpenModbusTcpLink("127.0.0.1", server.port, 1);
    ASSERT_NE(link, nullptr);
    // The serial-only values are accepted and the call returns 1; only the 10-tick, 100 ms, reply
    // timeout takes effect.
    EXPECT_EQ(SetSerialParams(link, 1200, 2, 2, 10, 7), 1);
    uint16_t value;
    long long start = NowMs();
    EXPECT_EQ(ReadRegisters(link, 1, 1, &value), 0);
    EXPECT_LT(NowMs() - start, 2000); // not the 5 s of a new link
    EXPECT_STREQ(LinkErrorText(link), "Reply timeout");
    CloseLink(link);
}

} // namespace
