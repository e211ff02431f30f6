// Modbus RTU, ASCII and TCP against Debian's pymodbus as the slave: a peer none of us wrote.
#include <gtest/gtest.h>

#include "link/serial_link.h"
#include "proto/register_access.h"
#include "support/peers.h"

namespace {

// A Modbus slave run as a child process, reached over TCP or over a socat pair, by framing.
class PeerTest : public ::testing::TestWithParam<const char *> {
protected:
    void TearDown() override
    {
        CloseLink(link);
        link = nullptr;
        server.reset();
        pair.reset();
        ResetFreePool();
    }

    // Where the peer is to listen for this framing: a free loopback port for "tcp" (also left in
    // port), else the far end of a new socat pair.
    std::string PeerEndpoint(int &port)
    {
        if (std::string(GetParam()) == "tcp") {
            port = FreeLoopbackPort();
            return std::to_string(port);
        }
        pair = std::make_unique<SocatPair>();
        return pair->b;
    }

    std::unique_ptr<SocatPair> pair;
    std::unique_ptr<ChildProcess> server;
    LinkHandle *link = nullptr;
};

class PymodbusPeerTest : public PeerTest {
protected:
    void SetUp() override
    {
        if (!PythonHasPymodbus())
            GTEST_SKIP() << "/usr/bin/python3 has no pymodbus (apt-get install python3-pymodbus)";
        std::string mode = GetParam();
        int port = 0;
        std::string where = PeerEndpoint(port);
        server = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", PeerScript("modbus_server.py"), mode, where});
        ASSERT_TRUE(server->WaitFor("ready", 15000)) << "pymodbus did not start";
        if (mode == "tcp") {
            for (int i = 0; i < 200 && !link; ++i) {
                link = OpenModbusTcpLink("127.0.0.1", port, 1);
                if (!link)
                    usleep(20000);
            }
        } else if (mode == "rtu") {
            link = OpenModbusRtuLink(pair->a.c_str(), 1);
        } else {
            link = OpenModbusAsciiLink(pair->a.c_str(), 1);
        }
        ASSERT_NE(link, nullptr);
        // pymodbus says it is ready before its serial side is settled; a request that comes
        // sooner may be thrown away with its input, so wait until it answers.
        SetSerialParams(link, 9600, 1, 1, 50, 8);
        uint16_t probe;
        for (int i = 0; i < 10 && !ReadRegisters(link, 1, 1, &probe); ++i) {
        }
        SetSerialParams(link, 9600, 1, 1, 200, 8);
    }
    bool Serial() const { return std::string(GetParam()) != "tcp"; }
};

TEST_P(PymodbusPeerTest, ReadsWritesAndReportsExceptions)
{
    uint16_t values[10] = {};
    ASSERT_NE(ReadRegisters(link, 1, 10, values), 0) << LinkErrorText(link);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(values[i], 3 * i + 1);

    const uint16_t written[5] = {0, 1, 0x1010, 0x8000, 65535};
    ASSERT_NE(WriteRegisters(link, 51, 5, written), 0) << LinkErrorText(link);
    uint16_t back[5] = {};
    ASSERT_NE(ReadRegisters(link, 51, 5, back), 0) << LinkErrorText(link);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 5), std::vector<uint16_t>(written, written + 5));

    uint16_t inputs[3] = {};
    ASSERT_NE(ReadInputRegisters(link, 0, 20, 3, inputs), 0) << LinkErrorText(link);
    EXPECT_EQ(inputs[0], 1019);
    EXPECT_EQ(inputs[2], 1021);

    EXPECT_EQ(ReadRegisters(link, 300, 5, values), 0);
    EXPECT_STREQ(LinkErrorText(link),
                 Serial() ? "Modbus error reply 2 ILLEGAL DATA ADDRESS" : "ILLEGAL DATA ADDRESS");

    // A long block, and the link still answers after the exception.
    uint16_t many[100] = {};
    ASSERT_NE(ReadRegisters(link, 1, 100, many), 0) << LinkErrorText(link);
    EXPECT_EQ(many[99], 3 * 99 + 1);
}

INSTANTIATE_TEST_SUITE_P(Framings, PymodbusPeerTest, ::testing::Values("tcp", "rtu", "ascii"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace

namespace {

// The same against libmodbus's slave, over TCP and RTU.
class LibmodbusPeerTest : public PeerTest {
protected:
    void SetUp() override
    {
#ifndef LIBMODBUS_SERVER
        GTEST_SKIP() << "libmodbus-dev was not found when building";
#else
        std::string mode = GetParam();
        int port = 0;
        std::string where = PeerEndpoint(port);
        server = std::make_unique<ChildProcess>(std::vector<std::string>{LIBMODBUS_SERVER, mode, where});
        ASSERT_TRUE(server->WaitFor("ready", 5000)) << "libmodbus server did not start";
        link = mode == "tcp" ? OpenModbusTcpLink("127.0.0.1", port, 1)
                             : OpenModbusRtuLink(pair->a.c_str(), 1);
        ASSERT_NE(link, nullptr);
        SetSerialParams(link, 9600, 0, 1, 200, 8);
#endif
    }
};

TEST_P(LibmodbusPeerTest, ReadsWritesAndReportsExceptions)
{
    uint16_t values[125] = {};
    ASSERT_NE(ReadRegisters(link, 1, 125, values), 0) << LinkErrorText(link);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[124], 3 * 124 + 1);
    const uint16_t written[3] = {7, 0x1010, 65535};
    ASSERT_NE(WriteRegisters(link, 11, 3, written), 0) << LinkErrorText(link);
    ASSERT_NE(ReadRegisters(link, 10, 5, values), 0) << LinkErrorText(link);
    EXPECT_EQ(std::vector<uint16_t>(values, values + 5),
              (std::vector<uint16_t>{28, 7, 0x1010, 65535, 3 * 13 + 1}));
    ASSERT_NE(ReadInputRegisters(link, 0, 1, 2, values), 0) << LinkErrorText(link);
    EXPECT_EQ(values[1], 1001);
    EXPECT_EQ(ReadRegisters(link, 199, 5, values), 0);
    EXPECT_STREQ(LinkErrorText(link), std::string(GetParam()) == "tcp"
                                          ? "ILLEGAL DATA ADDRESS"
                                          : "Modbus error reply 2 ILLEGAL DATA ADDRESS");
}

INSTANTIATE_TEST_SUITE_P(Framings, LibmodbusPeerTest, ::testing::Values("tcp", "rtu"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
