// The gateway's text commands and the firmware loader on the simulator's COMn links.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "sim_process.h"

using namespace simtest;

namespace {

// Returns the reply up to and including the first carriage return, which is why the expected
// answers end in \r.
std::string Line(SerialClient &port, const std::string &command)
{
    EXPECT_TRUE(port.send(command));
    Bytes r = port.readUntil('\r');
    return std::string(r.begin(), r.end());
}

// A read's answer: the line of values, then the empty line that ends every answer.
std::string Values(SerialClient &port, const std::string &command)
{
    std::string values = Line(port, command);
    Bytes closing = port.readUntil('\r');
    EXPECT_EQ(std::string(closing.begin(), closing.end()), "\r") << command;
    return values;
}

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.started() && port.opened()); }
    SimProcess sim{{"--serial", "COM4=gateway"}};
    SerialClient port{sim.path("COM4")};
};

TEST_F(GatewayTest, RouteReadAndWrite)
{
    // A route command, even an empty one, is acknowledged with a bare \r.
    EXPECT_EQ(Line(port, "A 3 12\r"), "\r");
    EXPECT_EQ(Line(port, "A\r"), "\r") << "an empty route";
    // 39312 is 0x9990, the value register 8188 holds in the other tests.
    EXPECT_EQ(Values(port, "R 8187 2\r"), "528 39312\r");
    // Writes 65535 and 1 to registers 100 and 101; the three-register read then shows 102 still at
    // 0.
    EXPECT_EQ(Line(port, "W 100 65535 1\r"), "\r");
    EXPECT_EQ(Values(port, "R 100 3\r"), "65535 1 0\r");
    EXPECT_EQ(Values(port, "R 8176 1\r"), "32769\r") << "entered through serial port 1";
}

TEST_F(GatewayTest, RefusalsAreMessagesThatAreNeitherNumbersNorAnEmptyLine)
{
    struct Case {
        const char *command;
        const char *answer;
    } cases[] = {
        {"R 100\r", "SYNTAX ERROR\r"},
        {"R 100 129\r", "ILLEGAL COUNT\r"},
        {"R 65536 2\r", "ILLEGAL ADDRESS\r"},
        {"W 8180 1\r", "WRITE REFUSED\r"},
        {"W 100 65536\r", "ILLEGAL VALUE\r"},
        {"W 100\r", "SYNTAX ERROR\r"},
        {"A 1 2 3 4 5 6 7 8 9\r", "ILLEGAL ROUTE\r"},
        {"Q\r", "UNKNOWN COMMAND\r"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Line(port, c.command), c.answer) << c.command;
    EXPECT_TRUE(port.send(std::string("\r")));
    EXPECT_TRUE(port.readUntilQuiet(100).empty()) << "an empty line asks nothing";
    // A 2000-character line is refused as a whole, and the read that follows shows the port still
    // answers.
    EXPECT_EQ(Line(port, std::string(2000, '9') + "\r"), "LINE TOO LONG\r");
    EXPECT_EQ(Values(port, "R 8188 1\r"), "39312\r");
}

// Little-endian stores for the firmware file.
void Put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char(v >> (8 * i));
}

// A firmware file as the download reads it: header, then blocks of address, count, bytes.
std::string FirmwareImage(const std::string &cardType, size_t blockSize, uint8_t seed = 0)
{
    std::string f;
    Put32(f, 0x899F6770);
    std::string card = cardType;
    card.resize(20, '\0');
    std::string revision = "2.20";
    revision.resize(20, '\0');
    f += card + revision;
    Put32(f, 0);
    for (uint32_t block = 0; block < 2; ++block) {
        Put32(f, 0x010000 + block * 0x1000);
        Put32(f, uint32_t(blockSize));
        for (size_t i = 0; i < blockSize; ++i)
            f += char((i * 7 + block + seed) & 0xFF);
    }
    return f;
}

class LoaderSession {
public:
    explicit LoaderSession(SerialClient &port) : port_(port) {}

    // Drains anything pending so that leftovers from an earlier reply are not taken as this
    // answer. Then it strips the \r and the line feed that follows it.
    std::string query(const std::string &command)
    {
        port_.readUntilQuiet(20);
        Bytes r = Cmd(command).empty() ? Bytes{} : port_.readUntil('\r', 500);
        std::string s(r.begin(), r.end());
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
        port_.readUntilQuiet(50); // the line feed after it
        return s;
    }

    // The status byte, or -1 when no valid status reply came.
    int status(const std::string &command, int waitMs = 1000)
    {
        Cmd(command);
        Bytes r = port_.read(7, waitMs);
        if (r.size() != 7 || r[2] != '\r' || !isxdigit(r[0]) || !isxdigit(r[1]) || islower(r[0]) ||
            islower(r[1]))
            return -1;
        return std::stoi(std::string(r.begin(), r.begin() + 2), nullptr, 16);
    }

    // Programs every block of the image, 8 bytes per command; returns the first bad status.
    int program(const std::string &image, const char *command = "W")
    {
        size_t at = 48;
        // Stops when fewer than 8 bytes remain for a block header. For a header-only image the
        // loop never runs and 0 is returned.
        while (image.size() - at >= 8) {
            // Reads little-endian, matching Put32.
            auto get32 = [&](size_t p) {
                uint32_t v = 0;
                for (int i = 3; i >= 0; --i)
                    v = v << 8 | uint8_t(image[p + i]);
                return v;
            };
            uint32_t address = get32(at), count = get32(at + 4);
            at += 8;
            // Eight bytes go in each command, so a 20-byte block takes commands at offsets 0, 8
            // and 16, the last carrying 4 bytes.
            for (uint32_t done = 0; done < count; done += 8, address += 8) {
                char text[64];
                // The text is the command prefix, six hex digits of address, then two hex digits
                // per byte: for example W010000 followed by 16 digits.
                int n = std::snprintf(text, sizeof text, "%s%06X", command, address);
                for (uint32_t i = done; i < count && i < done + 8; ++i)
                    n += std::snprintf(text + n, sizeof text - size_t(n), "%02X", uint8_t(image[at + i]));
                if (int s = status(text); s != 0)
                    return s;
                // Counts only commands answered with status 0, and keeps counting across calls to
                // program.
                ++commands;
            }
            at += count;
        }
        return 0;
    }
    int commands = 0;

private:
    Bytes Cmd(const std::string &command)
    {
        std::string line = ":" + command + "\r";
        port_.send(line);
        return Bytes(line.begin(), line.end());
    }
    SerialClient &port_;
};

TEST(Loader, FirmwareFileDownloadsCompletelyAndVerifies)
{
    SimProcess sim({"--serial", "COM2=loader", "--card-type", "VARN-E"});
    ASSERT_TRUE(sim.started());
    SerialClient port(sim.path("COM2"), 19200);
    LoaderSession loader(port);
    std::string image = FirmwareImage("VARN-E", 20);
    ASSERT_EQ(loader.query("N"), "VARN-E");
    // The revision reported is 2.10, not the 2.20 in the image header.
    EXPECT_EQ(loader.query("R"), "2.10");
    // The key K0 has to be accepted before the erase.
    ASSERT_EQ(loader.status("K0"), 0);
    ASSERT_EQ(loader.status("E"), 0);
    ASSERT_EQ(loader.program(image), 0);
    EXPECT_EQ(loader.commands, 6) << "20 bytes per block: 8, 8 and 4";
    EXPECT_EQ(loader.query("C"), "00000000");
    // Flash only clears bits: the same image again verifies, another one without erasing fails.
    EXPECT_EQ(loader.program(image, "Z42"), 0);
    // The seed-1 image writes different data over flash that has not been erased, and fails with
    // status 0x01.
    EXPECT_EQ(loader.program(FirmwareImage("VARN-E", 20, 1)), 0x01);
    EXPECT_NE(loader.query("C"), "00000000");
    ASSERT_EQ(loader.status("E"), 0);
    EXPECT_EQ(loader.query("C"), "00000000") << "a header-only file verifies after the erase";
}

TEST(Loader, CommandsNeedTheKeyAndMalformedOnesFail)
{
    SimProcess sim({"--serial", "COM2=loader"});
    ASSERT_TRUE(sim.started());
    SerialClient port(sim.path("COM2"), 19200);
    LoaderSession loader(port);
    // Before K0, every command answers 0x08, including the wrong key K1.
    EXPECT_EQ(loader.status("E"), 0x08) << "no key: programming voltage low";
    EXPECT_EQ(loader.status("W01000000"), 0x08);
    EXPECT_EQ(loader.status("K1"), 0x08);
    ASSERT_EQ(loader.status("K0"), 0);
    EXPECT_EQ(loader.status("W0100"), 0x10) << "short address";
    EXPECT_EQ(loader.status("W010000GG"), 0x10) << "not hexadecimal";
    // Eighteen hex zeros are nine bytes, and a command carrying nine bytes is refused.
    EXPECT_EQ(loader.status("W010000" + std::string(18, '0')), 0x10) << "nine bytes";
    EXPECT_EQ(loader.status("WFFFFFF0000"), 0x10) << "past the end of the flash";
    // An unknown command answers with the line "?".
    EXPECT_EQ(loader.query("X"), "?");
}

TEST(Loader, FaultsGiveRefusedKeyTimedOutStatusAndBadChecksum)
{
    SimProcess sim({"--serial", "COM2=loader", "--fault", "loader-status=K:08",
                    "--fault", "loader-silent=E", "--fault", "loader-checksum"});
    ASSERT_TRUE(sim.started());
    SerialClient port(sim.path("COM2"), 19200);
    LoaderSession loader(port);
    EXPECT_EQ(loader.status("K0"), 0x08);
    // E gets no answer under the loader-silent fault, so status gives -1 after its 300 wait.
    EXPECT_EQ(loader.status("E", 300), -1);
    // Under loader-checksum the C answer is not the string of zeros a good checksum gives.
    EXPECT_NE(loader.query("C"), "00000000");
    ASSERT_EQ(sim.stop(), 0);
    std::string err = sim.errorOutput();
    EXPECT_NE(err.find("fault loader-status=K:08 applied 1 times"), std::string::npos) << err;
    EXPECT_NE(err.find("fault loader-silent=E applied 1 times"), std::string::npos) << err;
    EXPECT_NE(err.find("fault loader-checksum applied 1 times"), std::string::npos) << err;
}

} // namespace
