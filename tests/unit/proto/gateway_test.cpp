// Gateway command lines against a scripted gateway on a pseudo-terminal.
#include <gtest/gtest.h>

#include "link/serial_link.h"
#include "proto/gateway.h"
#include "proto/register_access.h"
#include "support/peers.h"

namespace {

// Reads one command line sent by the link, up to and including its carriage return, which stays in
// the result; that is why every expected command ends in \r.
std::string Line(const PtyPair &pty)
{
    Bytes b = pty.ReadUntil({'\r'}, 2000);
    return std::string(b.begin(), b.end());
}

void Say(const PtyPair &pty, const std::string &text)
{
    pty.Write(Bytes(text.begin(), text.end()));
}

class GatewayTest : public ::testing::Test {
protected:
    // Builds the route from the drops in order and opens the gateway link on the slave side. 50
    // ticks give a half-second reply timeout, since 3000 ticks are 30 s in these tests.
    void Open(std::vector<uint16_t> drops)
    {
        NumberList route;
        route.count = uint16_t(drops.size());
        for (size_t i = 0; i < drops.size(); ++i)
            route.values[i] = drops[i];
        link = OpenGatewayLink(pty.slavePath.c_str(), route);
        ASSERT_NE(link, nullptr);
        SetSerialParams(link, 115200, 1, 1, 50, 8);
    }
    void TearDown() override
    {
        CloseLink(link);
        ResetFreePool();
    }
    PtyPair pty;
    LinkHandle *link = nullptr;
    std::vector<std::string> heard;
};

TEST_F(GatewayTest, TheFirstReadGivesTheRouteAndTheSecondOnlyReads)
{
    Open({3, 12});
    // The scripted gateway runs on its own thread, records each command line into heard and
    // answers it; every answer is closed by an empty line, hence the doubled carriage return.
    ScriptedPeer gateway([&] {
        heard.push_back(Line(pty));
        Say(pty, "OK\r\r");
        heard.push_back(Line(pty));
        // Commas, spaces or both separate values, so 12, 34 56 reads as 12, 34 and 56.
        Say(pty, "12, 34 56\r\r");
        heard.push_back(Line(pty));
        Say(pty, "7\r\r");
    });
    uint16_t values[3] = {};
    EXPECT_EQ(ReadRegisters(link, 100, 3, values), 3) << LinkErrorText(link);
    EXPECT_EQ(values[0], 12);
    EXPECT_EQ(values[2], 56);
    // The first read got the route accepted, so this read sends only its R command.
    EXPECT_EQ(ReadRegisters(link, 5, 1, values), 1) << LinkErrorText(link);
    gateway.Join();
    EXPECT_EQ(heard, (std::vector<std::string>{"A 3 12\r", "R 100 3\r", "R 5 1\r"}));
    EXPECT_EQ(values[0], 7);
}

TEST_F(GatewayTest, WriteSendsTheValuesUnsigned)
{
    // With no drops the route command is a bare A.
    Open({});
    ScriptedPeer gateway([&] {
        heard.push_back(Line(pty));
        Say(pty, "\r");
        heard.push_back(Line(pty));
        Say(pty, "\r");
    });
    const uint16_t values[2] = {0xFFFF, 1};
    EXPECT_EQ(WriteRegisters(link, 100, 2, values), 2) << LinkErrorText(link);
    gateway.Join();
    // 0xFFFF goes out as 65535, not as a signed -1.
    EXPECT_EQ(heard, (std::vector<std::string>{"A\r", "W 100 65535 1\r"}));
}

TEST_F(GatewayTest, AWriteTooLongForOneLineGoesOutAsSeveralCommands)
{
    Open({1});
    ScriptedPeer gateway([&] {
        // Takes at most four lines and stops when a read gives nothing, so a write split into too
        // many commands shows up as a wrong count instead of a hang.
        for (int i = 0; i < 4; ++i) {
            std::string line = Line(pty);
            if (line.empty())
                break;
            heard.push_back(line);
            Say(pty, "\r");
        }
    });
    std::vector<uint16_t> values(128);
    for (int i = 0; i < 128; ++i)
        values[i] = uint16_t(60000 + i);
    EXPECT_EQ(WriteRegisters(link, 10, 128, values.data()), 128) << LinkErrorText(link);
    gateway.Join();
    ASSERT_EQ(heard.size(), 4u); // the route and three lines of at most 263 characters
    std::vector<uint16_t> sent;
    int expectedFirst = 10;
    for (size_t i = 1; i < heard.size(); ++i) {
        EXPECT_LE(heard[i].size(), 263u);
        int first = 0, used = 0;
        // %n records how many characters the command word and start address used, so the values
        // are scanned from there on.
        ASSERT_EQ(sscanf(heard[i].c_str(), "W %d%n", &first, &used), 1);
        EXPECT_EQ(first, expectedFirst);
        unsigned v;
        int more;
        const char *p = heard[i].c_str() + used;
        while (sscanf(p, " %u%n", &v, &more) == 1) {
            sent.push_back(uint16_t(v));
            p += more;
        }
        // Each command must start at the register after the last one already sent: 43 values on
        // the first line from 10 make the second start at 53.
        expectedFirst = 10 + int(sent.size());
    }
    EXPECT_EQ(sent, values);
}

TEST_F(GatewayTest, AReadTooLongForOneLineGoesOutAsSeveralCommands)
{
    // 128 five-digit values would make an answer of 768 characters; a line holds 263.
    Open({1});
    ScriptedPeer gateway([&] {
        heard.push_back(Line(pty));
        Say(pty, "\r");
        for (int i = 0; i < 3; ++i) {
            std::string line = Line(pty);
            int first = 0, count = 0;
            if (sscanf(line.c_str(), "R %d %d", &first, &count) != 2)
                break;
            heard.push_back(line);
            std::string answer;
            // Register r is answered with 60000 + r, so values[i] of a read from 10 must come out
            // as 60010 + i.
            for (int r = first; r < first + count; ++r)
                answer += (r == first ? "" : " ") + std::to_string(60000 + r);
            Say(pty, answer + "\r\r");
        }
    });
    std::vector<uint16_t> values(128);
    EXPECT_EQ(ReadRegisters(link, 10, 128, values.data()), 128) << LinkErrorText(link);
    gateway.Join();
    // An answer of n five-digit values takes 6n characters with separators and carriage return. 43
    // values give 258 characters, but 44 would give 264, beyond 263, so 128 registers split as 43,
    // 43 and 42.
    EXPECT_EQ(heard, (std::vector<std::string>{"A 1\r", "R 10 43\r", "R 53 43\r", "R 96 42\r"}));
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(values[size_t(i)], 60010 + i) << i;
}

TEST_F(GatewayTest, AShortAnswerToTheSecondPartOfAReadLeavesTheValuesAsTheyWere)
{
    Open({1});
    ScriptedPeer gateway([&] {
        Line(pty);
        Say(pty, "\r");
        Line(pty);
        // The 50-register read splits as 43 and 7; the first part gets all 43 values, the second
        // part gets only two.
        std::string answer = "1";
        for (int i = 1; i < 43; ++i)
            answer += " 1";
        Say(pty, answer + "\r\r");
        Line(pty);
        Say(pty, "7 7\r\r");
    });
    std::vector<uint16_t> values(50, 0xAAAA);
    EXPECT_EQ(ReadRegisters(link, 1, 50, values.data()), 0);
    gateway.Join();
    EXPECT_STREQ(LinkErrorText(link), "Read reply too short");
    // The values of the complete first part are not copied out either: the buffer stays as it was
    // when any part fails.
    EXPECT_EQ(values, std::vector<uint16_t>(50, 0xAAAA));
}

TEST_F(GatewayTest, AnUnexpectedLineInAWriteReplyMakesTheNextCommandGiveTheRouteAgain)
{
    Open({4});
    ScriptedPeer gateway([&] {
        heard.push_back(Line(pty));
        Say(pty, "\r");
        heard.push_back(Line(pty));
        // The write still returns 1, but this unexpected line makes the link treat the route as
        // not given, so the following read sends A 4 again.
        Say(pty, "BUSY\r\r");
        heard.push_back(Line(pty));
        Say(pty, "\r");
        heard.push_back(Line(pty));
        Say(pty, "9\r\r");
    });
    const uint16_t value = 5;
    EXPECT_EQ(WriteRegisters(link, 1, 1, &value), 1) << LinkErrorText(link);
    uint16_t back = 0;
    EXPECT_EQ(ReadRegisters(link, 1, 1, &back), 1) << LinkErrorText(link);
    gateway.Join();
    EXPECT_EQ(heard, (std::vector<std::string>{"A 4\r", "W 1 5\r", "A 4\r", "R 1 1\r"}));
}

// The ranges end at 8192. A read of 3 from 8191 reaches 8193 and is refused, while a read of 3
// from 8190 reaches 8192 and goes out further below.
TEST_F(GatewayTest, FailuresHaveTheirTexts)
{
    Open({2});
    uint16_t values[4];
    EXPECT_EQ(ReadRegisters(link, 8191, 3, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "Gateway can't read status portion");
    EXPECT_EQ(WriteRegisters(link, 8192, 2, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "Gateway can't write status portion");
    EXPECT_EQ(ReadInputRegisters(link, 0, 1, 1, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "Gateway can't write status portion");

    // Ten ticks, 100 ms, make the unanswered route command fail quickly.
    SetSerialParams(link, 115200, 1, 1, 10, 8);
    EXPECT_EQ(ReadRegisters(link, 1, 1, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "No valid reply to A command");
    EXPECT_EQ(Line(pty), "A 2\r"); // unanswered
    // Although nobody answered A, the route now counts as given, so the next reads send R straight
    // away.
    ScriptedPeer gateway([&] {
        Line(pty);       // R: the route counts as given
        // Only one number for a request of two gives the short-reply error.
        Say(pty, "12 abc\r\r");
        Line(pty);       // R again
    });
    EXPECT_EQ(ReadRegisters(link, 8190, 2, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "Read reply too short");
    EXPECT_EQ(ReadRegisters(link, 8190, 3, values), 0);
    EXPECT_STREQ(LinkErrorText(link), "No reply to R command");
}

// ParseGatewayNumbers takes runs of digits as numbers and anything else as a separator, so a minus
// sign is dropped. Values keep their low 16 bits, numbers beyond count are ignored, and a line
// that starts with a separator yields no values at all.
TEST(GatewayParse, NumbersAreDigitsSeparatedByAnythingElse)
{
    struct Case {
        const char *line;
        int count;
        std::vector<uint16_t> values;
    } cases[] = {
        {"12,-5 7\r", 3, {12, 5, 7}},
        {"12 abc\r", 2, {12}},
        {"70000 1\r", 2, {70000 & 0xFFFF, 1}},
        {" 1 2\r", 2, {}},
        {"1 2 3 4\r", 2, {1, 2}},
    };
    for (const Case &c : cases) {
        MsgBuf b{};
        // The length leaves out the string's terminator, so the parser sees only the line itself.
        b.length = uint16_t(strlen(c.line));
        memcpy(b.data, c.line, b.length);
        uint16_t v[8] = {};
        int n = ParseGatewayNumbers(&b, c.count, v);
        EXPECT_EQ(std::vector<uint16_t>(v, v + n), c.values) << c.line;
    }
}

} // namespace
