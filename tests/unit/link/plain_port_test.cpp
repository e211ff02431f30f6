// The plain serial port over a pseudo-terminal.
#include <gtest/gtest.h>

#include "link/plain_port.h"
#include "support/peers.h"

namespace {

TEST(PlainPort, MovesBytesBothWays)
{
    // The port opens the slave path, while the test plays the far end of the line through pty.Read
    // and pty.Write.
    PtyPair pty;
    SioPort *port = nullptr;
    ASSERT_EQ(_openuart(pty.slavePath.c_str(), 3, &port), SIO_OK);
    EXPECT_EQ(_setuart(port, 19200, 8, 1, 0, 0), SIO_OK);
    int done = -1;
    EXPECT_EQ(_writeuart(port, -1, "HELLO\r", 6, &done), SIO_OK);
    EXPECT_EQ(done, 6);
    // All six bytes, the carriage return included, must reach the far end unchanged.
    EXPECT_EQ(pty.Read(6, 1000), (Bytes{'H', 'E', 'L', 'L', 'O', '\r'}));
    pty.Write({1, 2, 3});
    uint8_t in[3] = {};
    // The three bytes are already queued, so a read asking for exactly three gives SIO_OK and not
    // SIO_SHORT.
    EXPECT_EQ(_readuart(port, 100, in, 3, &done), SIO_OK);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(in[2], 3);
    EXPECT_EQ(_closeuart(port), SIO_OK);
}

TEST(PlainPort, ReadsEndAtTheirTimeLimit)
{
    PtyPair pty;
    SioPort *port = nullptr;
    ASSERT_EQ(_openuart(pty.slavePath.c_str(), 3, &port), SIO_OK);
    pty.Write({7, 8});
    uint8_t in[10];
    int done = -1;
    long long start = NowMs();
    // Only 2 of the 10 bytes come, so the read runs out its limit. A limit of 50 must take at
    // least 490 ms, about 10 ms per unit, and the call reports SIO_SHORT with the 2 bytes it got.
    EXPECT_EQ(_readuart(port, 50, in, 10, &done), SIO_SHORT);
    long long took = NowMs() - start;
    EXPECT_EQ(done, 2);
    EXPECT_GE(took, 490);
    EXPECT_LT(took, 1500);

    pty.Write({9});
    // The pause lets the byte reach the port first, so a limit of 0 returns at once with what is
    // queued.
    usleep(20000);
    start = NowMs();
    EXPECT_EQ(_readuart(port, 0, in, 10, &done), SIO_SHORT);
    EXPECT_LT(NowMs() - start, 400);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(in[0], 9);
    EXPECT_EQ(_closeuart(port), SIO_OK);
}

TEST(PlainPort, StatusCodes)
{
    SioPort *port = nullptr;
    EXPECT_EQ(_openuart("/dev/no-such-port", 3, &port), SIO_NOT_FOUND);
    EXPECT_EQ(_openuart("NOSUCHPORT", 3, &port), SIO_NOT_FOUND);
    EXPECT_EQ(_closeuart(nullptr), SIO_INVALID_HANDLE);
    PtyPair pty;
    ASSERT_EQ(_openuart(pty.slavePath.c_str(), 3, &port), SIO_OK);
    SioPort *second = nullptr;
    // A port that is already held is refused as access denied, not reported as missing.
    EXPECT_EQ(_openuart(pty.slavePath.c_str(), 3, &second), SIO_ACCESS_DENIED);
    EXPECT_EQ(_closeuart(port), SIO_OK);
    // After a close the same pointer counts as an invalid handle, both for a second close and for
    // a read.
    EXPECT_EQ(_closeuart(port), SIO_INVALID_HANDLE);
    int done;
    uint8_t b;
    EXPECT_EQ(_readuart(port, 0, &b, 1, &done), SIO_INVALID_HANDLE);
}

TEST(PlainPort, APulledDeviceEndsAReadWithoutWaiting)
{
    PtyPair pty;
    SioPort *port = nullptr;
    ASSERT_EQ(_openuart(pty.slavePath.c_str(), 3, &port), SIO_OK);
    // Closing the master side makes the port see its device as gone.
    pty.CloseMaster();
    uint8_t b[4];
    int done;
    long long start = NowMs();
    EXPECT_EQ(_readuart(port, -1, b, 4, &done), SIO_END_OF_FILE);
    EXPECT_LT(NowMs() - start, 1000); // no limit was given: it did not wait for bytes
    EXPECT_EQ(_closeuart(port), SIO_OK);
}

} // namespace
