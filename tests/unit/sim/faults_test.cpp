// Fault injection: each fault does what it says on the requests it hits, and is counted.
#include <gtest/gtest.h>
#include <signal.h>

#include "sim_process.h"

using namespace simtest;

namespace {

// A one-register holding read of register 8188 addressed to unit 255. Without faults its reply is
// 11 bytes: the 7-byte MBAP header, then function, byte count and two data bytes.
Bytes Identity(uint16_t transaction) { return MbapRequest(transaction, 255, ReadHoldingPdu(8188, 1)); }

std::string FaultLine(const std::string &fault, int times)
{
    return "fault " + fault + " applied " + std::to_string(times) + " times";
}

TEST(Faults, DropReplyLosesEveryNthReply)
{
    SimProcess sim({"--tcp", "0", "--fault", "drop-reply@2"});
    ASSERT_TRUE(sim.started());
    TcpClient c(sim.tcpPort());
    std::vector<bool> answered;
    for (uint16_t t = 1; t <= 4; ++t) {
        c.send(Identity(t));
        // Requests the fault should drop (even t) get a short wait and the answered ones a long
        // one, so the test does not stall on replies that never come.
        Bytes r = c.readFrame(t % 2 ? 2000 : 200);
        answered.push_back(!r.empty());
        if (!r.empty()) {
            // Byte 1 is the low byte of the echoed transaction number, which equals t for these
            // small values.
            EXPECT_EQ(r[1], t);
        }
    }
    EXPECT_EQ(answered, (std::vector<bool>{true, false, true, false}));
    // The counts so far, on request, while the simulator goes on.
    ASSERT_EQ(kill(sim.pid(), SIGUSR1), 0);
    // Request 5 is not a multiple of 2, so it is answered. The count in the error output stays at
    // 2, both now and after stop.
    c.send(Identity(5));
    EXPECT_FALSE(c.readFrame().empty());
    EXPECT_NE(sim.errorOutput().find(FaultLine("drop-reply@2", 2)), std::string::npos);
    ASSERT_EQ(sim.stop(), 0);
    EXPECT_NE(sim.errorOutput().find(FaultLine("drop-reply@2", 2)), std::string::npos);
}

TEST(Faults, CorruptReplyOverTcpChangesTheFunctionCode)
{
    SimProcess sim({"--tcp", "0", "--fault", "corrupt-reply"});
    ASSERT_TRUE(sim.started());
    TcpClient c(sim.tcpPort());
    c.send(Identity(1));
    Bytes r = c.readFrame();
    ASSERT_EQ(r.size(), 11u);
    // Byte 7 is the function code, 3 for this read; the fault sends its bitwise complement
    // instead.
    EXPECT_EQ(r[7], uint8_t(~3));
}

TEST(Faults, DelayedReplyComesLateButInOrder)
{
    SimProcess sim({"--tcp", "0", "--fault", "delay-reply=600@1"});
    ASSERT_TRUE(sim.started());
    TcpClient c(sim.tcpPort());
    c.send(Identity(1));
    // No reply comes within 100, but one comes within 3000 with transaction number 1 intact.
    EXPECT_TRUE(c.readFrame(100).empty()) << "not yet";
    Bytes r = c.readFrame(3000);
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[1], 1);
}

TEST(Faults, MuteStopsAnsweringAfterSomeRequests)
{
    // The mute count spans both links. The TCP request and then the serial one are answered, and
    // from the third request on neither link replies.
    SimProcess sim({"--tcp", "0", "--serial", "COM1=rtu", "--fault", "mute=2"});
    ASSERT_TRUE(sim.started());
    TcpClient c(sim.tcpPort());
    c.send(Identity(1));
    EXPECT_FALSE(c.readFrame().empty());
    SerialClient port(sim.path("COM1"));
    // Register 8188 read from drop 1 as raw RTU: address 0x1FFB plus CRC. The 7-byte reply is
    // drop, function, count, two data bytes and CRC.
    port.send(WithCrc({1, 3, 0x1F, 0xFB, 0, 1}));
    EXPECT_EQ(port.read(7).size(), 7u);
    c.send(Identity(2));
    EXPECT_TRUE(c.readFrame(200).empty());
    port.send(WithCrc({1, 3, 0x1F, 0xFB, 0, 1}));
    EXPECT_TRUE(port.readUntilQuiet(150).empty());
}

TEST(Faults, CloseHangsUpAndTheNextConnectionIsServed)
{
    SimProcess sim({"--tcp", "0", "--fault", "close@2"});
    ASSERT_TRUE(sim.started());
    {
        TcpClient c(sim.tcpPort());
        c.send(Identity(1));
        EXPECT_FALSE(c.readFrame().empty());
        c.send(Identity(2));
        EXPECT_TRUE(c.closedByPeer());
    }
    // A new connection is served; open connections count back down to it alone, while client
    // connections count both.
    TcpClient again(sim.tcpPort());
    again.send(MbapRequest(3, 255, ReadHoldingPdu(2049 + 12, 2)));
    EXPECT_EQ(ReplyValues(again.readFrame()), (std::vector<uint16_t>{1, 2}));
}

TEST(Faults, ByteFaultsOnASerialLine)
{
    // The byte dropped is the seventh of the 7-byte reply, the CRC's second byte. The five bytes
    // compared are the reply's drop, function, count and data, unchanged.
    SimProcess sim({"--serial", "COM1=rtu", "--fault", "drop-byte@7", "--serial", "COM2=rtu"});
    ASSERT_TRUE(sim.started());
    SerialClient port(sim.path("COM1"));
    port.send(WithCrc({1, 3, 0x1F, 0xFB, 0, 1}));
    Bytes r = port.read(6, 10000);
    EXPECT_TRUE(port.readUntilQuiet(100).empty()) << "the seventh byte sent is lost";
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 5), (Bytes{1, 3, 2, 0x99, 0x90}));
}

TEST(Faults, CorruptByteBreaksTheRtuCheck)
{
    SimProcess sim({"--serial", "COM1=rtu", "--fault", "corrupt-byte@4"});
    ASSERT_TRUE(sim.started());
    SerialClient port(sim.path("COM1"));
    port.send(WithCrc({1, 3, 0x1F, 0xFB, 0, 1}));
    Bytes r = port.read(7);
    ASSERT_EQ(r.size(), 7u);
    // The fourth byte, at index 3, is the first data byte 0x99, sent complemented. The CRC is not
    // recomputed, so a CRC over the whole frame no longer comes out 0.
    EXPECT_EQ(r[3], uint8_t(~0x99));
    EXPECT_NE(Crc16(r), 0);
    ASSERT_EQ(sim.stop(), 0);
    EXPECT_NE(sim.errorOutput().find(FaultLine("corrupt-byte@4", 1)), std::string::npos);
}

} // namespace
