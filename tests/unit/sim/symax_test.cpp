// The Sy/Max slave on a COMn link, driven with frames built here from the protocol's rules.
#include <gtest/gtest.h>

#include "sim_process.h"

using namespace simtest;

namespace {

constexpr uint8_t SOH = 1, STX = 2, ETX = 3, ENQ = 5, DLE = 0x10, DC1 = 0x11, DC2 = 0x12,
                  NAK = 0x15;

Bytes Frame(uint8_t header, const Bytes &route, const Bytes &data, bool crc)
{
    Bytes checked{header};
    checked.insert(checked.end(), route.begin(), route.end());
    checked.push_back(DLE);
    checked.push_back(STX);
    for (uint8_t b : data) {
        checked.push_back(b);
        if (b == DLE)
            checked.push_back(DLE);
    }
    checked.push_back(DLE);
    checked.push_back(ETX);
    Bytes f{DLE, SOH};
    f.insert(f.end(), checked.begin(), checked.end());
    if (crc) {
        uint16_t c = Crc16(checked);
        f.push_back(uint8_t(c >> 8));
        f.push_back(uint8_t(c));
    } else {
        uint16_t sum = 0;
        for (uint8_t b : checked)
            sum = uint16_t(sum - b);
        f.push_back(uint8_t(sum));
    }
    return f;
}

struct Reply {
    Bytes ack;     // the DLE pair before the frame
    Bytes frame;   // the whole reply frame as sent
    uint8_t header = 0;
    Bytes route, data;
};

// Splits what the simulator sent into its acknowledgement and its reply frame.
Reply Split(const Bytes &in, bool crc)
{
    Reply r;
    size_t i = 0;
    if (in.size() >= 2 && in[0] == DLE && in[1] != SOH) {
        r.ack = {in[0], in[1]};
        i = 2;
    }
    if (in.size() < i + 3 || in[i] != DLE || in[i + 1] != SOH)
        return r;
    size_t start = i;
    r.header = in[i + 2];
    i += 3;
    while (i + 1 < in.size() && !(in[i] == DLE && in[i + 1] == STX))
        r.route.push_back(in[i++]);
    i += 2;
    while (i + 1 < in.size() && !(in[i] == DLE && in[i + 1] == ETX)) {
        r.data.push_back(in[i]);
        i += in[i] == DLE ? 2 : 1;
    }
    size_t end = std::min(in.size(), i + 2 + (crc ? 2 : 1));
    r.frame.assign(in.begin() + long(start), in.begin() + long(end));
    return r;
}

// The next control pair the simulator sends, passing over its DLE ENQ polls: it polls for
// the acknowledgement of its last reply when that acknowledgement is slow to come (a loaded
// test machine), and those polls may come before whatever the test waits for.
Bytes NextPair(SerialClient &port)
{
    Bytes pair = port.read(2, 10000);
    while (pair == Bytes{DLE, ENQ})
        pair = port.read(2, 10000);
    return pair;
}

// Reads one frame as it arrives: DLE SOH up to DLE ETX and the check bytes.
Bytes ReceiveFrame(SerialClient &port, bool crc)
{
    Bytes f = NextPair(port);
    if (f != Bytes{DLE, SOH})
        return f;
    bool dle = false;
    for (;;) {
        Bytes b = port.read(1, 10000);
        if (b.empty())
            return f;
        f.push_back(b[0]);
        if (dle && b[0] == ETX)
            break;
        dle = !dle && b[0] == DLE;
    }
    Bytes check = port.read(crc ? 2 : 1, 10000);
    f.insert(f.end(), check.begin(), check.end());
    return f;
}

// The acknowledgement of a request and the reply frame after it.
Reply ReceiveReply(SerialClient &port, bool crc)
{
    Bytes in = NextPair(port);
    Bytes frame = ReceiveFrame(port, crc);
    in.insert(in.end(), frame.begin(), frame.end());
    return Split(in, crc);
}

uint16_t Word(const Bytes &d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

class SyMaxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.started() && port.opened()) << sim.errorOutput(); }

    // Sends a request frame and returns what came back (the reply not yet acknowledged).
    Reply request(uint8_t header, const Bytes &data, const Bytes &route = {'0', '5'})
    {
        EXPECT_TRUE(port.send(Frame(header, route, data, crc)));
        return ReceiveReply(port, crc);
    }
    void acknowledge(uint8_t header) { port.send(Bytes{DLE, header}); }

    bool crc = false;
    SimProcess sim{{"--tcp", "0", "--serial", "COM1=symax"}};
    SerialClient port{sim.path("COM1")};
};

TEST_F(SyMaxTest, ReadIsAcknowledgedAndAnsweredOnTheReverseRoute)
{
    // Registers 8176-8177: byte address (8176 - 1) * 2 = 0x3FDE, count - 1 = 1.
    Reply r = request(DC1, {0x00, 7, 0x3F, 0xDE, 0x00, 0x01}, {'0', '5', 'B', '0'});
    EXPECT_EQ(r.ack, (Bytes{DLE, DC1}));
    EXPECT_EQ(r.header, DC1);
    EXPECT_EQ(r.route, (Bytes{'B', '0', '0', '5'}));
    ASSERT_EQ(r.data.size(), 8u);
    EXPECT_EQ(r.data[0], 0x86);
    EXPECT_EQ(r.data[1], 7);
    EXPECT_EQ(Word(r.data, 4), 0x8001) << "entered through serial port 1";
    EXPECT_EQ(Word(r.data, 6), uint16_t('V' << 8 | 'A'));
    acknowledge(DC1);
    // The next reply carries the other header; the next request too.
    r = request(DC2, {0x00, 8, 0x3F, 0xF6, 0x00, 0x00});
    EXPECT_EQ(r.ack, (Bytes{DLE, DC2}));
    EXPECT_EQ(r.header, DC2);
    ASSERT_EQ(r.data.size(), 6u);
    EXPECT_EQ(Word(r.data, 4), 0x9990);
}

TEST_F(SyMaxTest, WriteWithDleValuesThenPriorityReadAndWrite)
{
    // Register 100 (byte address 198) gets 0x1010, 0x0001; the 0x10 bytes are doubled.
    Reply r = request(DC1, {0x02, 1, 0x00, 198, 0x10, 0x10, 0x00, 0x01, 0xFF, 0xFF});
    EXPECT_EQ(r.ack, (Bytes{DLE, DC1}));
    ASSERT_GE(r.data.size(), 2u);
    EXPECT_EQ(r.data[0], 0x80);
    acknowledge(DC1);
    r = request(DC2, {0x20, 2, 0, 0, 0, 0x00, 198, 0x00, 0x01});
    ASSERT_EQ(r.data.size(), 11u);
    EXPECT_EQ(r.data[0], 0x90);
    EXPECT_EQ(r.data[4], 0) << "status";
    EXPECT_EQ(Word(r.data, 7), 0x1010);
    EXPECT_EQ(Word(r.data, 9), 0x0001);
    acknowledge(DC2);
    r = request(DC1, {0x1E, 3, 0x00, 0x00, 198, 0xAB, 0xCD});
    ASSERT_EQ(r.data.size(), 5u);
    EXPECT_EQ(r.data[0], 0x92);
    EXPECT_EQ(r.data[4], 0);
    acknowledge(DC1);
    TcpClient c(sim.tcpPort());
    c.send(MbapRequest(1, 255, ReadHoldingPdu(100, 2)));
    EXPECT_EQ(ReplyValues(c.readFrame()), (std::vector<uint16_t>{0xABCD, 0x0001}));
}

TEST_F(SyMaxTest, ModbusCarriedInSyMax)
{
    // Function 4 from register 8188, one register.
    Reply r = request(DC1, {0x22, 0xBA, 0xD5, 0x00, 0x04, 0x1F, 0xFB, 0x00, 0x01});
    ASSERT_EQ(r.data.size(), 8u);
    EXPECT_EQ(r.data[0], 0x92);
    EXPECT_EQ(r.data[1], 0xBA);
    EXPECT_EQ(r.data[4], 4);
    EXPECT_EQ(Word(r.data, 6), 0x9990);
    acknowledge(DC1);
    // Function 20, file 60100 record 0, one word: values from byte 8.
    r = request(DC2, {0x22, 0xBA, 0xD5, 0x00, 0x14, 0x07, 0x06, 0xEA, 0xC4, 0, 0, 0, 1});
    ASSERT_EQ(r.data.size(), 10u);
    EXPECT_EQ(r.data[4], 0x14);
    EXPECT_GT(Word(r.data, 8), 0);
    acknowledge(DC2);
    // A Modbus exception comes back with the exception bit and its code.
    r = request(DC1, {0x22, 0xBA, 0xD5, 0x00, 0x14, 0x07, 0x06, 0x00, 0x05, 0, 0, 0, 1});
    ASSERT_EQ(r.data.size(), 6u);
    EXPECT_EQ(r.data[4], 0x94);
    EXPECT_EQ(r.data[5], 2);
}

TEST_F(SyMaxTest, RefusedRequestsGetErrorReplies)
{
    struct Case {
        const char *what;
        Bytes data;
        uint8_t code;
    } cases[] = {
        {"unknown opcode", {0x44, 1, 0, 0}, 1},
        {"odd byte address", {0x00, 2, 0x00, 0x01, 0x00, 0x00}, 3},
        {"129 registers", {0x00, 3, 0x00, 0x00, 0x00, 0x80}, 16},
        {"write to the signature", {0x02, 4, 0x3F, 0xF6, 0x00, 0x01, 0xFF, 0xFF}, 3},
        {"write without its end marker", {0x02, 5, 0x00, 0x00, 0x00, 0x01}, 71},
    };
    uint8_t header = DC1;
    for (const Case &c : cases) {
        Reply r = request(header, c.data);
        ASSERT_EQ(r.data.size(), 3u) << c.what;
        EXPECT_EQ(r.data[0], 0xA2) << c.what;
        EXPECT_EQ(r.data[1], c.data[1]) << c.what;
        EXPECT_EQ(r.data[2], c.code) << c.what;
        acknowledge(r.header);
        header = header == DC1 ? DC2 : DC1;
    }
}

TEST_F(SyMaxTest, BadFrameIsNakedAndEnqRepeatsTheLastAcknowledgement)
{
    Bytes bad = Frame(DC1, {'0', '5'}, {0x00, 1, 0x3F, 0xF6, 0x00, 0x00}, false);
    bad.back() ^= 0x01;
    ASSERT_TRUE(port.send(bad));
    EXPECT_EQ(NextPair(port), (Bytes{DLE, NAK}));
    ASSERT_TRUE(port.send(Bytes{DLE, ENQ}));
    EXPECT_EQ(NextPair(port), (Bytes{DLE, NAK}));
    // A lone DLE inside the data is a line error too.
    ASSERT_TRUE(port.send(Bytes{DLE, SOH, DC1, '0', '5', DLE, STX, 0x00, DLE, 0x41}));
    EXPECT_EQ(NextPair(port), (Bytes{DLE, NAK}));
    Reply r = request(DC1, {0x00, 1, 0x3F, 0xF6, 0x00, 0x00});
    EXPECT_EQ(r.ack, (Bytes{DLE, DC1}));
    acknowledge(DC1);
    ASSERT_TRUE(port.send(Bytes{DLE, ENQ}));
    EXPECT_EQ(NextPair(port), (Bytes{DLE, DC1}));
}

TEST_F(SyMaxTest, NakedReplyIsSentAgainAndAnUnacknowledgedOneIsPolled)
{
    Reply first = request(DC1, {0x00, 1, 0x3F, 0xF6, 0x00, 0x00});
    ASSERT_FALSE(first.frame.empty());
    ASSERT_TRUE(port.send(Bytes{DLE, NAK}));
    EXPECT_EQ(ReceiveFrame(port, false), first.frame) << "the same frame with the same header";
    // Not acknowledged at all: the simulator asks with DLE ENQ.
    EXPECT_EQ(port.read(2, 10000), (Bytes{DLE, ENQ}));
    // The answer to the poll with our acknowledgement of its header ends the exchange.
    acknowledge(first.header);
    Reply next = request(DC2, {0x00, 2, 0x3F, 0xF6, 0x00, 0x00});
    EXPECT_EQ(next.header, first.header == DC1 ? DC2 : DC1);
}

TEST_F(SyMaxTest, SerialStatisticsCountFrames)
{
    Bytes bad = Frame(DC1, {'0', '5'}, {0x00, 1, 0, 0, 0, 0}, false);
    bad.back() ^= 0x01;
    port.send(bad);
    ASSERT_EQ(port.read(2, 10000), (Bytes{DLE, NAK}));
    Reply r = request(DC1, {0x00, 1, 0x3F, 0xF6, 0x00, 0x00});
    acknowledge(r.header);
    r = request(DC2, {0x20, 2, 0, 0, 0, 0x3F, 0xF6, 0x00, 0x00});
    acknowledge(r.header);
    usleep(50000);
    TcpClient c(sim.tcpPort());
    c.send(MbapRequest(1, 255, ReadHoldingPdu(2081, 32)));
    std::vector<uint16_t> s = ReplyValues(c.readFrame());
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(s[0], 2) << "valid packets";
    EXPECT_EQ(s[2], 1) << "invalid packets";
    EXPECT_EQ(s[5], 2) << "replies acknowledged";
    EXPECT_EQ(s[10], 1) << "priority reads";
    EXPECT_EQ(s[12], 1) << "non-priority reads";
    EXPECT_GT(s[15], 0);
    EXPECT_GT(s[16], 0);
    EXPECT_EQ(s[24], 0x0500) << "last route: drop 5";
}


TEST(SyMaxCrc, CrcChecksBothWays)
{
    SimProcess sim({"--serial", "COM1=symax", "--crc"});
    ASSERT_TRUE(sim.started());
    SerialClient port(sim.path("COM1"));
    ASSERT_TRUE(port.send(Frame(DC1, {'0', '1'}, {0x00, 9, 0x3F, 0xF6, 0x00, 0x00}, true)));
    Reply r = ReceiveReply(port, true);
    EXPECT_EQ(r.ack, (Bytes{DLE, DC1}));
    EXPECT_EQ(r.frame, Frame(r.header, r.route, r.data, true)) << "two check bytes, high first";
    ASSERT_EQ(r.data.size(), 6u);
    EXPECT_EQ(Word(r.data, 4), 0x9990);
    // A BCC frame on a CRC line is refused.
    port.send(Bytes{DLE, DC1});
    ASSERT_TRUE(port.send(Frame(DC2, {'0', '1'}, {0x00, 9, 0x3F, 0xF6, 0x00, 0x00}, false)));
    EXPECT_EQ(port.read(2, 10000), (Bytes{DLE, NAK}));
}

} // namespace
