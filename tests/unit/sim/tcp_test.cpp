// The simulator's Modbus TCP server and register map, driven with raw frames.
#include <gtest/gtest.h>

#include "sim_process.h"

using namespace simtest;

namespace {

// Each test gets its own simulator process, and the SimProcess destructor fails the test if that
// process does not end cleanly.
class TcpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.started()) << sim.errorOutput(); }

    // Opens a new connection for each read. An exception reply or a timeout gives an empty vector.
    std::vector<uint16_t> read(uint16_t first, uint16_t count, uint8_t unit = 255)
    {
        TcpClient c(sim.tcpPort());
        EXPECT_TRUE(c.send(MbapRequest(1, unit, ReadHoldingPdu(first, count))));
        return ReplyValues(c.readFrame());
    }

    // The reply frame to one request PDU.
    Bytes ask(const Bytes &pdu, uint8_t unit = 255, uint16_t transaction = 7)
    {
        // Returns the raw reply frame, exception replies included, so tests can check bytes 7 and
        // 8.
        TcpClient c(sim.tcpPort());
        EXPECT_TRUE(c.send(MbapRequest(transaction, unit, pdu)));
        return c.readFrame();
    }

    SimProcess sim{{"--tcp", "0", "--identity", "VARN TEST"}};
};

// High byte first, two characters per register.
std::string Text(const std::vector<uint16_t> &words)
{
    std::string s;
    for (uint16_t w : words) {
        s += char(w >> 8);
        s += char(w & 0xFF);
    }
    return s;
}

TEST_F(TcpTest, IdentityBlockCarriesSignatureAndText)
{
    std::vector<uint16_t> id = read(8176, 13);
    ASSERT_EQ(id.size(), 13u);
    EXPECT_EQ(id[0], 0) << "over Ethernet the link does not enter through a serial port";
    // The 20 characters of the text field, filled to the right with spaces.
    EXPECT_EQ(Text({id.begin() + 1, id.begin() + 11}), "VARN TEST           ");
    EXPECT_EQ(id[12], 0x9990);
}

TEST_F(TcpTest, ReplyEchoesTransactionAndUnit)
{
    Bytes r = ask(ReadHoldingPdu(8188, 1), 255, 0xBEEF);
    // 7 header bytes plus function, byte count and one 2-byte value.
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[0], 0xBE);
    EXPECT_EQ(r[1], 0xEF);
    EXPECT_EQ(r[6], 255);
}

TEST_F(TcpTest, DefaultPortTableMatchesTheModuleDefaults)
{
    std::vector<uint16_t> eth = read(8003, 32);
    std::vector<uint16_t> port1 = read(8035, 32);
    ASSERT_EQ(eth.size(), 32u);
    ASSERT_EQ(port1.size(), 32u);
    EXPECT_EQ(eth[5], 260) << "Ethernet in MODBUS/TCP mode";
    EXPECT_EQ(eth[22], 64);
    EXPECT_EQ(eth[27], 13);
    // PORT 1: DUAL SLAVE at 9600 8 EVEN 1, drop 1, buffer limit 32.
    EXPECT_EQ(port1[0], 1);
    EXPECT_EQ(port1[1], 13);
    EXPECT_EQ(port1[2], 1);
    EXPECT_EQ(port1[3], 2);
    EXPECT_EQ(port1[4], 0);
    EXPECT_EQ(port1[5], 19);
    EXPECT_EQ(port1[22], 32);
    std::vector<uint16_t> ip = read(2900, 12);
    ASSERT_EQ(ip.size(), 12u);
    EXPECT_EQ(ip[0], 10 * 256 + 10);
    EXPECT_EQ(ip[1], 10 * 256 + 10);
    EXPECT_EQ(ip[2], 255 * 256);
}

TEST_F(TcpTest, WrittenRegistersReadBackAndMarkFlashOutOfDate)
{
    EXPECT_EQ(read(1055, 1), std::vector<uint16_t>{0});
    Bytes r = ask(WriteMultiplePdu(3000, {0xC0A8, 0x0001, 0, 0}));
    // 7 header bytes plus function, 2-byte address and 2-byte count.
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[7], 16);
    EXPECT_EQ(read(3000, 4), (std::vector<uint16_t>{0xC0A8, 0x0001, 0, 0}));
    EXPECT_EQ(read(1055, 1), std::vector<uint16_t>{1});
}

TEST_F(TcpTest, RefusedRequestsGetExceptionsAndChangeNothing)
{
    struct Case {
        const char *what;
        Bytes pdu;
        uint8_t exception;
    } cases[] = {
        {"unknown function", {0x2B, 0x0E, 0x01, 0x00}, 1},
        {"write into the identity block", WriteMultiplePdu(8180, {1, 2}), 2},
        {"write over the MAC address", WriteMultiplePdu(3299, {1, 2}), 2},
        {"read of 126 registers", ReadHoldingPdu(1, 126), 3},
        {"read of 0 registers", ReadHoldingPdu(1, 0), 3},
        {"read past the last register", {3, 0xFF, 0xFF, 0x00, 0x02}, 2},
        {"byte count that disagrees with the count", {16, 0, 0, 0, 2, 2, 0, 1}, 3},
        {"other value than the EEPROM command to 8174", WriteMultiplePdu(8174, {1}), 3},
        {"file that does not exist", {20, 7, 6, 0x00, 0x05, 0, 0, 0, 1}, 2},
    };
    for (const Case &c : cases) {
        Bytes r = ask(c.pdu);
        // An exception reply is 9 bytes: 7 header bytes, the function with 0x80 set, then the
        // code.
        ASSERT_EQ(r.size(), 9u) << c.what;
        EXPECT_EQ(r[7], uint8_t(c.pdu[0] | 0x80)) << c.what;
        EXPECT_EQ(r[8], c.exception) << c.what;
    }
    // Confirms that the refused writes to the identity block and to 8174 left them unchanged.
    std::vector<uint16_t> id = read(8177, 2);
    EXPECT_EQ(Text(id), "VARN");
    EXPECT_EQ(read(8174, 1), std::vector<uint16_t>{4}) << "memory type EEPROM";
}

TEST_F(TcpTest, UnitsOtherThanTheModuleGetTargetDidNotRespond)
{
    // Unit 9 is refused with exception code 11 on function 3, while units 0, 1 and 255 are all
    // answered.
    Bytes r = ask(ReadHoldingPdu(1, 1), 9);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[7], 0x83);
    EXPECT_EQ(r[8], 11);
    EXPECT_EQ(read(8188, 1, 0).size(), 1u);
    EXPECT_EQ(read(8188, 1, 1).size(), 1u) << "the PORT 1 drop";
}

TEST_F(TcpTest, ControlRegisterDrivesStatusBits)
{
    // Status register: bit 0 halted, 1 outputs disabled, 2 running, 8 key in run.
    EXPECT_EQ(read(1011, 1), std::vector<uint16_t>{0x0104});
    // The status went from bits 2 and 8 (0x0104) to bits 0, 1 and 8 (0x0103).
    ask(WriteMultiplePdu(1001, {0x0006}));
    EXPECT_EQ(read(1011, 1), std::vector<uint16_t>{0x0103});
    // Bits 1, 2 and 8: running again with outputs still disabled.
    ask(WriteMultiplePdu(1001, {0x0002}));
    EXPECT_EQ(read(1011, 1), std::vector<uint16_t>{0x0106});
}

TEST_F(TcpTest, CurrentMasterIsTheLatestClient)
{
    // The reading client is itself the latest to connect, since read opens a new connection for
    // each call.
    EXPECT_EQ(read(1013, 2), (std::vector<uint16_t>{0x7F00, 0x0001}));
}

TEST_F(TcpTest, EepromCommandIsAnsweredWithZero)
{
    // Any register write sets the flag at 1055, so the EEPROM command has something to clear.
    ask(WriteMultiplePdu(2900, {1}));
    ASSERT_EQ(read(1055, 1), std::vector<uint16_t>{1});
    // 0x1FED is address 8173, that is, register 8174.
    Bytes r = ask({6, 0x1F, 0xED, 0xC5, 0xC5}); // function 6 to register 8174
    // A function 6 reply echoes the request, so it equals the request frame with the same
    // transaction 7.
    EXPECT_EQ(r, MbapRequest(7, 255, {6, 0x1F, 0xED, 0xC5, 0xC5}));
    EXPECT_EQ(read(8174, 1), std::vector<uint16_t>{0}) << "the copy is made";
    EXPECT_EQ(read(8174, 1), std::vector<uint16_t>{4}) << "then the memory type again";
    EXPECT_EQ(read(1055, 1), std::vector<uint16_t>{0}) << "flash no longer out of date";
}

TEST(TcpNoEeprom, EepromCommandIsLeftStanding)
{
    SimProcess sim({"--tcp", "0", "--no-eeprom"});
    ASSERT_TRUE(sim.started());
    // A single connection carries both the write and the read.
    TcpClient c(sim.tcpPort());
    c.send(MbapRequest(1, 255, WriteMultiplePdu(8174, {0xC5C5})));
    ASSERT_EQ(c.readFrame().size(), 12u);
    c.send(MbapRequest(2, 255, ReadHoldingPdu(8174, 1)));
    EXPECT_EQ(ReplyValues(c.readFrame()), std::vector<uint16_t>{0xC5C5});
}

TEST_F(TcpTest, GeneralReferencesHoldBootCodeAndJtagChain)
{
    // File 128 record 512, 21 words: the boot code text in the low bytes.
    Bytes r = ask({20, 7, 6, 0x00, 0x80, 0x02, 0x00, 0x00, 21});
    // 7 header bytes, function, response length, then a sub-response of length byte, reference
    // type and 42 data bytes. The length byte 43 covers the type plus the data.
    ASSERT_EQ(r.size(), 9u + 2 + 42);
    EXPECT_EQ(r[8], 2 + 42);
    EXPECT_EQ(r[9], 43);
    EXPECT_EQ(r[10], 6);
    std::string boot;
    for (int i = 0; i < 20; ++i)
        boot += char(r[11 + 2 * i + 1]);
    EXPECT_EQ(boot.substr(0, 4), "BOOT");
    // File 60100 record 0: the device count; then two words per device.
    r = ask({20, 7, 6, 0xEA, 0xC4, 0, 0, 0, 1});
    ASSERT_EQ(r.size(), 13u);
    uint16_t devices = uint16_t(r[11] << 8 | r[12]);
    EXPECT_GT(devices, 0);
    r = ask({20, 7, 6, 0xEA, 0xC4, 0, 1, 0, 2});
    ASSERT_EQ(r.size(), 15u);
    for (int i = 11; i < 15; ++i)
        EXPECT_TRUE(isprint(r[i])) << "device identification is four characters";
}

TEST_F(TcpTest, WriteGeneralReferenceType3WritesRegisters)
{
    // Reference type 3, file 0, record 99 (register 100), two words.
    Bytes pdu{21, 11, 3, 0, 0, 0, 99, 0, 2, 0x12, 0x34, 0x56, 0x78};
    Bytes r = ask(pdu);
    EXPECT_EQ(Bytes(r.begin() + 7, r.end()), pdu) << "the reply echoes the request";
    EXPECT_EQ(read(100, 2), (std::vector<uint16_t>{0x1234, 0x5678}));
    // The same function aimed at reference type 6, file 128, record 512, which is refused with
    // exception 2.
    Bytes toFile{21, 9, 6, 0, 128, 2, 0, 0, 1, 0, 1};
    r = ask(toFile);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[8], 2) << "the general references are read only";
}

TEST_F(TcpTest, SeveralClientsAtOnceEachGetTheirReplies)
{
    TcpClient a(sim.tcpPort()), b(sim.tcpPort());
    ASSERT_TRUE(a.connected() && b.connected());
    ASSERT_TRUE(a.send(MbapRequest(1, 255, ReadHoldingPdu(8188, 1))));
    ASSERT_TRUE(b.send(MbapRequest(2, 255, ReadHoldingPdu(8003, 1))));
    // Both connections stay open together, and each reply carries its own request's value.
    Bytes ra = a.readFrame(), rb = b.readFrame();
    EXPECT_EQ(ReplyValues(ra), std::vector<uint16_t>{0x9990});
    EXPECT_EQ(ReplyValues(rb), std::vector<uint16_t>{0});
    // Two requests in one segment are both answered, in order.
    Bytes two = MbapRequest(3, 255, ReadHoldingPdu(8188, 1));
    Bytes second = MbapRequest(4, 255, ReadHoldingPdu(8036, 1));
    two.insert(two.end(), second.begin(), second.end());
    // readFrame takes exactly one frame, so the second reply waits in the socket for the next
    // call.
    ASSERT_TRUE(a.send(two));
    EXPECT_EQ(a.readFrame()[1], 3);
    Bytes r4 = a.readFrame();
    EXPECT_EQ(r4[1], 4);
    EXPECT_EQ(ReplyValues(r4), std::vector<uint16_t>{13});
}

TEST_F(TcpTest, MalformedHeaderClosesOnlyThatConnection)
{
    TcpClient bad(sim.tcpPort()), good(sim.tcpPort());
    // The length field in bytes 4 and 5 is 0x1000.
    ASSERT_TRUE(bad.send({0, 1, 0, 0, 0x10, 0x00, 255, 3})); // length 4096
    EXPECT_TRUE(bad.closedByPeer());
    ASSERT_TRUE(good.send(MbapRequest(1, 255, ReadHoldingPdu(8188, 1))));
    EXPECT_EQ(ReplyValues(good.readFrame()), std::vector<uint16_t>{0x9990});
}

TEST_F(TcpTest, StatisticsCountTrafficAndCanBeZeroed)
{
    TcpClient c(sim.tcpPort());
    for (uint16_t t = 1; t <= 3; ++t) {
        c.send(MbapRequest(t, 255, ReadHoldingPdu(8188, 1)));
        ASSERT_FALSE(c.readFrame().empty());
    }
    // Registers 2049-2080 hold the TCP statistics block.
    c.send(MbapRequest(9, 255, ReadHoldingPdu(2049, 32)));
    std::vector<uint16_t> s = ReplyValues(c.readFrame());
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(s[10], 3) << "local reads before this one";
    EXPECT_EQ(s[12], 1) << "open connections";
    EXPECT_GE(s[13], 1) << "client connections";
    // The three earlier reads plus this one.
    EXPECT_EQ(s[16], 4) << "frames received";
    // Writing 32 zeros over the block resets the counters.
    c.send(MbapRequest(10, 255, WriteMultiplePdu(2049, std::vector<uint16_t>(32, 0))));
    ASSERT_FALSE(c.readFrame().empty());
    c.send(MbapRequest(11, 255, ReadHoldingPdu(2049, 32)));
    s = ReplyValues(c.readFrame());
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(s[10], 0);
    EXPECT_EQ(s[16], 1) << "only this request since the zeroing";
}

} // namespace
