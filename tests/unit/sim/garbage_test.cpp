// Line noise and junk on every link: the simulator neither crashes nor hangs, and answers the
// next good request.
#include <gtest/gtest.h>

#include <random>

#include "sim_process.h"

using namespace simtest;

namespace {

Bytes Noise(unsigned seed, size_t size)
{
    std::mt19937 random(seed);
    Bytes b(size);
    for (uint8_t &c : b)
        c = uint8_t(random());
    return b;
}

TEST(Garbage, EverySerialProtocolSurvivesNoiseAndRecovers)
{
    SimProcess sim({"--tcp", "0", "--serial", "COM1=rtu", "--serial", "COM2=ascii",
                    "--serial", "COM3=symax", "--serial", "COM4=gateway", "--serial", "COM5=loader"});
    ASSERT_TRUE(sim.started());
    struct Case {
        const char *name;
        Bytes good;      // a request that must be answered after the noise
        size_t answer;   // bytes of its answer to wait for (at least)
    } cases[] = {
        {"COM1", WithCrc({1, 3, 0x1F, 0xFB, 0, 1}), 7},
        {"COM2", {':', '0', '1', '0', '3', '1', 'F', 'F', 'B', '0', '0', '0', '1', 'E', '1', '\r', '\n'}, 15},
        {"COM3", {0x10, 0x01, 0x11, '0', '1', 0x10, 0x02, 0, 1, 0x3F, 0xF6, 0, 0, 0x10, 0x03, 0}, 2},
        {"COM4", {'\r', 'R', ' ', '8', '1', '8', '8', ' ', '1', '\r'}, 6},
        {"COM5", {'\r', ':', 'N', '\r'}, 5},
    };
    // The Sy/Max frame's BCC: minus the sum of everything after DLE SOH.
    uint16_t sum = 0;
    for (size_t i = 2; i + 1 < cases[2].good.size(); ++i)
        sum = uint16_t(sum - cases[2].good[i]);
    cases[2].good.back() = uint8_t(sum);

    unsigned seed = 1;
    unsigned sent = 0; // characters sent on all the lines so far
    for (const Case &c : cases) {
        SerialClient port(sim.path(c.name));
        ASSERT_TRUE(port.opened()) << c.name;
        for (int round = 0; round < 4; ++round) {
            ASSERT_TRUE(port.send(Noise(seed++, 2000))) << c.name;
            sent += 2000;
            port.readUntilQuiet(30, 1000);
        }
        // A pause on the line ends whatever frame the noise began; the simulator times it
        // from when it has taken the noise in.
        ReadOverTcpUntil(sim.tcpPort(), CHARS_RECEIVED_REGISTER, 1,
                         [sent](const auto &v) { return v[0] >= sent; });
        usleep(30000);
        port.readUntilQuiet(30, 1000);
        ASSERT_TRUE(port.send(c.good));
        sent += unsigned(c.good.size());
        EXPECT_GE(port.read(c.answer, 10000).size(), c.answer) << c.name;
    }
    TcpClient tcp(sim.tcpPort());
    tcp.send(MbapRequest(1, 255, ReadHoldingPdu(8188, 1)));
    EXPECT_EQ(ReplyValues(tcp.readFrame()), std::vector<uint16_t>{0x9990});
}

TEST(Garbage, TcpJunkClosesThatConnectionOnly)
{
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started());
    for (unsigned seed = 1; seed <= 20; ++seed) {
        TcpClient junk(sim.tcpPort());
        junk.send(Noise(seed, 1 + seed * 97));
    }
    // A header announcing more than is ever sent, then the connection dropped.
    {
        TcpClient partial(sim.tcpPort());
        partial.send({0, 1, 0, 0, 0, 200, 255, 3, 0});
    }
    TcpClient good(sim.tcpPort());
    good.send(MbapRequest(1, 255, ReadHoldingPdu(8188, 1)));
    EXPECT_EQ(ReplyValues(good.readFrame()), std::vector<uint16_t>{0x9990});
}

} // namespace
