// Modbus RTU and ASCII on the simulator's COMn links, driven with raw bytes.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <termios.h>
#include <unistd.h>

#include "sim_process.h"

using namespace simtest;

namespace {

// Slave address, then the read PDU, then the CRC.
Bytes ReadRequest(uint8_t slave, uint16_t first, uint16_t count)
{
    Bytes f{slave};
    Bytes pdu = ReadHoldingPdu(first, count);
    f.insert(f.end(), pdu.begin(), pdu.end());
    return WithCrc(f);
}

// Each byte becomes two upper-case hex digits, and the LRC is 0 minus every byte, mod 256. For 01
// 03 1F FB 00 01 the sum is 287, which is 31 mod 256, so the LRC is 0xE1.
std::string AsciiFrame(const Bytes &body)
{
    static const char digits[] = "0123456789ABCDEF";
    uint8_t lrc = 0;
    std::string s = ":";
    for (uint8_t b : body) {
        s += digits[b >> 4];
        s += digits[b & 15];
        lrc = uint8_t(lrc - b);
    }
    s += digits[lrc >> 4];
    s += digits[lrc & 15];
    return s + "\r\n";
}

// sim comes before port in declaration order, so the link exists when port opens it. --drop 5
// makes 5 this module's address.
class RtuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.started()) << sim.errorOutput();
        ASSERT_TRUE(port.opened());
    }
    // Opens a fresh TCP connection on each call and reads through unit 255.
    std::vector<uint16_t> readOverTcp(uint16_t first, uint16_t count)
    {
        TcpClient c(sim.tcpPort());
        c.send(MbapRequest(1, 255, ReadHoldingPdu(first, count)));
        return ReplyValues(c.readFrame());
    }
    SimProcess sim{{"--tcp", "0", "--serial", "COM1=rtu", "--drop", "5"}};
    SerialClient port{sim.path("COM1")};
};

TEST_F(RtuTest, ReadOfTheIdentityMarksTheSerialPort)
{
    // Register 8176, read through the serial line, holds 0x8001.
    ASSERT_TRUE(port.send(ReadRequest(5, 8176, 1)));
    Bytes r = port.read(7);
    EXPECT_EQ(r, WithCrc({5, 3, 2, 0x80, 0x01}));
}

TEST_F(RtuTest, KnownRequestBytesGetTheirReply)
{
    SerialClient again(sim.path("COM1"));
    // Drop 5, read register 8188: 05 03 1F FB 00 01 plus CRC.
    ASSERT_TRUE(again.send(WithCrc({5, 3, 0x1F, 0xFB, 0, 1})));
    EXPECT_EQ(again.read(7), WithCrc({5, 3, 2, 0x99, 0x90}));
}

TEST_F(RtuTest, ExceptionsWritesAndBroadcasts)
{
    // Function 0x10 to address 0x1FF0 (register 8177) is refused with function 0x90, which is 0x10
    // with the top bit set, and exception code 2.
    ASSERT_TRUE(port.send(WithCrc({5, 0x10, 0x1F, 0xF0, 0, 1, 2, 0, 1})));
    EXPECT_EQ(port.read(5), WithCrc({5, 0x90, 2})) << "register 8177 is read only";
    // Writes 0xABCD and 1 to registers 100 and 101 (address 99); the reply echoes the address and
    // count.
    Bytes write = WithCrc({5, 0x10, 0, 99, 0, 2, 4, 0xAB, 0xCD, 0x00, 0x01});
    ASSERT_TRUE(port.send(write));
    EXPECT_EQ(port.read(8), WithCrc({5, 0x10, 0, 99, 0, 2}));
    // A broadcast write is done and not answered.
    ASSERT_TRUE(port.send(WithCrc({0, 0x10, 0, 101, 0, 1, 2, 0x55, 0xAA})));
    EXPECT_TRUE(port.readUntilQuiet(100).empty());
    // The TCP read of registers 100 to 102 shows both serial writes, including the unanswered
    // broadcast to 102.
    EXPECT_EQ(readOverTcp(100, 3), (std::vector<uint16_t>{0xABCD, 1, 0x55AA}));
}

TEST_F(RtuTest, OtherDropsAndBadFramesGetNoReplyAndBadOnesAreCounted)
{
    // A request for slave 6 is not answered, and the statistics below show it is not counted as
    // invalid either.
    ASSERT_TRUE(port.send(ReadRequest(6, 1, 1)));
    EXPECT_TRUE(port.readUntilQuiet(100).empty()) << "another slave's request";
    Bytes bad = ReadRequest(5, 1, 1);
    bad.back() ^= 0xFF;
    ASSERT_TRUE(port.send(bad));
    EXPECT_TRUE(port.readUntilQuiet(100).empty()) << "bad CRC";
    // A frame split by a pause longer than 3.5 characters is two bad frames.
    Bytes split = ReadRequest(5, 1, 1);
    ASSERT_TRUE(port.send(Bytes(split.begin(), split.begin() + 3)));
    usleep(20000);
    ASSERT_TRUE(port.send(Bytes(split.begin() + 3, split.end())));
    EXPECT_TRUE(port.readUntilQuiet(100).empty());
    // Serial statistics: word 2 invalid packets.
    std::vector<uint16_t> stats = readOverTcp(2081, 32);
    ASSERT_EQ(stats.size(), 32u);
    EXPECT_EQ(stats[2], 3);
    EXPECT_EQ(stats[16], 3 * 8) << "characters received";
    EXPECT_EQ(stats[15], 0) << "characters sent";
    // The line still works after all that.
    ASSERT_TRUE(port.send(ReadRequest(5, 8188, 1)));
    EXPECT_EQ(port.read(7), WithCrc({5, 3, 2, 0x99, 0x90}));
}

TEST_F(RtuTest, DropFollowsThePort1ConfigurationAnd255IsTheModuleItself)
{
    // Address 255 is answered as well as the configured drop.
    ASSERT_TRUE(port.send(ReadRequest(255, 8188, 1)));
    EXPECT_EQ(port.read(7), WithCrc({255, 3, 2, 0x99, 0x90}));
    TcpClient c(sim.tcpPort());
    // After 17 is written to register 8035 over TCP, slave 17 is answered on the serial line.
    c.send(MbapRequest(1, 255, WriteMultiplePdu(8035, {17})));
    ASSERT_FALSE(c.readFrame().empty());
    ASSERT_TRUE(port.send(ReadRequest(17, 8188, 1)));
    EXPECT_EQ(port.read(7), WithCrc({17, 3, 2, 0x99, 0x90}));
}

TEST_F(RtuTest, OverlongFrameIsDiscarded)
{
    // 300 bytes with no gap make one frame too long to hold. It is dropped, and the next request
    // is still answered.
    Bytes junk(300, 0x05);
    ASSERT_TRUE(port.send(junk));
    EXPECT_TRUE(port.readUntilQuiet(100).empty());
    ASSERT_TRUE(port.send(ReadRequest(5, 8188, 1)));
    EXPECT_EQ(port.read(7), WithCrc({5, 3, 2, 0x99, 0x90}));
}

class AsciiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.started() && port.opened()); }
    SimProcess sim{{"--serial", "COM2=ascii"}};
    SerialClient port{sim.path("COM2"), 9600, 'E'};
};

TEST_F(AsciiTest, ReadReplyIsUpperCaseHexWithLrc)
{
    ASSERT_TRUE(port.send(AsciiFrame({1, 3, 0x1F, 0xFB, 0, 1})));
    Bytes r = port.readUntil('\n');
    EXPECT_EQ(std::string(r.begin(), r.end()), AsciiFrame({1, 3, 2, 0x99, 0x90}));
}

TEST_F(AsciiTest, BadLrcAndGarbageGetNoReplyAndAColonRestarts)
{
    std::string bad = AsciiFrame({1, 3, 0x1F, 0xFB, 0, 1});
    // The third character from the end is the LRC's low digit; switching it between 0 and 1 always
    // changes it.
    bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
    ASSERT_TRUE(port.send(bad));
    ASSERT_TRUE(port.send(std::string(":01GG\r\n")));
    EXPECT_TRUE(port.readUntilQuiet(100).empty());
    // The second colon discards the unfinished ":0103" and starts the full frame, which gets the
    // normal reply.
    ASSERT_TRUE(port.send(":0103" + AsciiFrame({1, 3, 0x1F, 0xFB, 0, 1})));
    Bytes r = port.readUntil('\n');
    EXPECT_EQ(std::string(r.begin(), r.end()), AsciiFrame({1, 3, 2, 0x99, 0x90}));
}

TEST_F(AsciiTest, GeneralReferenceRead)
{
    // File 60100, record 0, one word: the JTAG device count.
    ASSERT_TRUE(port.send(AsciiFrame({1, 20, 7, 6, 0xEA, 0xC4, 0, 0, 0, 1})));
    Bytes r = port.readUntil('\n');
    std::string s(r.begin(), r.end());
    // The reply is a colon, 7 bytes as 14 hex digits, 2 LRC digits and CR LF. The 7 bytes are
    // slave, function 0x14, response length 4, sub-response length 3, reference type 6 and one
    // two-byte word.
    ASSERT_EQ(s.size(), 1u + 2 * 7 + 2 + 2);
    EXPECT_EQ(s.substr(0, 13), ":011404030600");
}

} // namespace

namespace {

TEST(SerialLine, GoesBackToItsStartSettingsWhenAMasterCloses)
{
    SimProcess sim({"--serial", "COM1=rtu"});
    ASSERT_TRUE(sim.started());
    {
        // The line is opened directly rather than through SerialClient, so nothing restores its
        // settings on close.
        int fd = open(sim.path("COM1").c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        tcgetattr(fd, &t);
        t.c_iflag |= INPCK | ICRNL;
        t.c_lflag |= ECHO;
        cfsetospeed(&t, B1200);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
        close(fd); // as a master that is killed does: nothing restored
    }
    // The simulator resets the line when it sees the close; look until it has (each look is
    // another master closing the line).
    termios t{};
    // Polls every 10 ms for up to 10 s until the speed reads 9600. Each open and close in this
    // loop is itself another master closing the line.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end; usleep(10000)) {
        int fd = open(sim.path("COM1").c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        tcgetattr(fd, &t);
        close(fd);
        if (cfgetospeed(&t) == B9600)
            break;
    }
    EXPECT_EQ(t.c_iflag & (INPCK | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & ECHO, 0u);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
}

TEST(SerialLine, KeepsItsSettingsWhileAnotherMasterHasItOpen)
{
    SimProcess sim({"--serial", "COM1=rtu"});
    ASSERT_TRUE(sim.started());
    // first stays open at 38400 while second opens and closes, so that close must not reset the
    // line.
    SerialClient first(sim.path("COM1"), 38400);
    {
        SerialClient second(sim.path("COM1"), 38400);
    }
    usleep(100000);
    int fd = open(sim.path("COM1").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    ASSERT_TRUE(first.send(ReadRequest(1, 8188, 1)));
    EXPECT_EQ(first.read(7), WithCrc({1, 3, 2, 0x99, 0x90}));
}

} // namespace

namespace {

TEST(SerialLine, PacedLinesDeliverWholeFramesAtTheMastersRate)
{
    SimProcess sim({"--serial", "COM1=rtu", "--serial", "COM2=ascii", "--pace"});
    ASSERT_TRUE(sim.started());
    SerialClient rtu(sim.path("COM1"), 38400);
    // 13 registers from 8176 give a 31-byte reply: slave, function and count, 26 data bytes and
    // the CRC. A CRC of 0 over the whole frame means it arrived intact.
    ASSERT_TRUE(rtu.send(ReadRequest(1, 8176, 13)));
    Bytes r = rtu.read(5 + 26, 3000);
    ASSERT_EQ(r.size(), 31u);
    EXPECT_EQ(Crc16(r), 0);
    // The ASCII line at 4800 still gets the whole reply frame, up to its line feed.
    SerialClient ascii(sim.path("COM2"), 4800);
    ASSERT_TRUE(ascii.send(AsciiFrame({1, 3, 0x1F, 0xFB, 0, 1})));
    Bytes a = ascii.readUntil('\n', 3000);
    EXPECT_EQ(std::string(a.begin(), a.end()), AsciiFrame({1, 3, 2, 0x99, 0x90}));
}

} // namespace
