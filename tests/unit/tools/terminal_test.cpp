/*
 * Tests the terminal's display and capture logic with the output routed into a string. Received
 * bytes are shown with control codes in brackets, and the terminal tracks the column, wraps at 80
 * and holds a carriage return until its follower or a timeout. The tests also cover hex-only mode,
 * parsing typed hex sequences, mapping scan codes to commands, the capture file, write time limits
 * and line settings taken from ::Setup. The terminal keeps state between calls, so every case loop
 * calls ResetTerminal and installs the writer again before it receives bytes.
 */
#include "tools/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "link/setup_record.h"

namespace {

// Collects every byte the terminal writes through CaptureConsole. SetUp and each case loop clear
// it.
std::string Console;

void CaptureConsole(const char *bytes, size_t count)
{
    Console.append(bytes, count);
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTerminal();
        SetTerminalWriter(CaptureConsole);
        Console.clear();
    }
    void TearDown() override
    {
        ResetTerminal();
        ::Setup = DefaultSetup();
    }

    // Bytes arriving back to back; a carriage return's follower, if any, is the next byte.
    static void Receive(const std::string &bytes)
    {
        for (char c : bytes)
            ShowReceivedByte(uint8_t(c));
    }
};

TEST_F(TerminalTest, ReceivedBytesShowControlCodesInBrackets)
{
    // A CR shows as <0D> and waits. If an LF follows, <0A> is shown before the \r\n. Any other
    // follower comes after the \r\n, and only ShowCrTimeout ends a lone CR. Codes take four
    // columns: "\r\x01" leaves column 5, and "\r\rX" leaves 4 + 1 + 1 = 6.
    const struct { const char *what; std::string bytes; bool pause; const char *shown; int column; } cases[] = {
        {"CR LF ends the line", "A\r\n", false, "A<0D><0A>\r\n", 1},
        {"lone CR ends the line", "A\r", true, "A<0D>\r\n", 1},
        {"CR then a letter", "\rB", false, "<0D>\r\nB", 2},
        {"CR then a control byte", "\r\x01", false, "<0D>\r\n<01>", 5},
        {"CR then DEL", "\r\x7F", false, "<0D>\r\n<7F>", 5},
        {"CR CR does not wait twice", "\r\rX", false, "<0D>\r\n<0D>X", 6},
        {"BEL", "x\a", false, "x<07>", 6},
        {"DEL and high bytes", "\x7F\xE9", false, "<7F><E9>", 9},
        {"NUL", std::string(1, '\0'), false, "<00>", 5},
    };
    for (const auto &c : cases) {
        ResetTerminal();
        SetTerminalWriter(CaptureConsole);
        Console.clear();
        Receive(c.bytes);
        if (c.pause)
            ShowCrTimeout();
        EXPECT_EQ(Console, c.shown) << c.what;
        EXPECT_EQ(TerminalColumn(), c.column) << c.what;
        EXPECT_FALSE(CrAwaitingFollower()) << c.what;
    }
}

TEST_F(TerminalTest, CarriageReturnWaitsForItsFollower)
{
    Receive("\r");
    EXPECT_TRUE(CrAwaitingFollower());
    EXPECT_EQ(Console, "<0D>");
    ShowCrTimeout();
    ShowCrTimeout(); // nothing more once the line has ended
    EXPECT_EQ(Console, "<0D>\r\n");
}

TEST_F(TerminalTest, LongLinesWrapAtTheScreenWidth)
{
    // Eighty characters fill the line and wrap the column to 1. After 76 more, a code fits in
    // columns 77 to 80 and wraps. At column 78 a code no longer fits, so a line break comes first
    // and the column ends at 5.
    Receive(std::string(80, 'a'));
    EXPECT_EQ(TerminalColumn(), 1);
    Receive(std::string(76, 'b'));
    EXPECT_EQ(TerminalColumn(), 77);
    Console.clear();
    Receive("\x01"); // fits in columns 77 to 80
    EXPECT_EQ(Console, "<01>");
    EXPECT_EQ(TerminalColumn(), 1);

    Receive(std::string(77, 'c')); // column 78: a code no longer fits
    Console.clear();
    Receive("\x02");
    EXPECT_EQ(Console, "\r\n<02>");
    EXPECT_EQ(TerminalColumn(), 5);
}

TEST_F(TerminalTest, CrLfAtTheRightEdgeStillEndsTheLine)
{
    // At column 77 the CR LF pair is written with a single line break after it, and Z then ends on
    // column 2.
    Receive(std::string(76, 'a'));
    Console.clear();
    Receive("\r\nZ");
    EXPECT_EQ(Console, "<0D><0A>\r\nZ");
    EXPECT_EQ(TerminalColumn(), 2);
}

TEST_F(TerminalTest, TheTerminalsOwnMessagesLeaveTheColumnAtTheLineStart)
{
    // Received text stands at column 79, where a code no longer fits; after a message that
    // ends its line the next code starts the new line without another line break.
    const struct { const char *what; void (*say)(); } cases[] = {
        {"a message of its own (F9's lines, a lost port)", [] { TerminalPrint("NOTE\n"); }},
        {"the hex-only switch", [] { ToggleHexOnly(); ToggleHexOnly(); }},
        {"a typed line ended", [] { EndTypedLine(); }},
        {"no capture to end", [] { StopCapture(); }},
        {"a capture file that cannot be opened", [] { StartCapture(""); }},
    };
    for (const auto &c : cases) {
        ResetTerminal();
        SetTerminalWriter(CaptureConsole);
        // 78 characters leave the column at 79. Each message in the table ends its line, so the
        // next code is written at column 1 with no break of its own, and the column ends at 5.
        Receive(std::string(78, 'a'));
        c.say();
        Console.clear();
        Receive("\x01");
        EXPECT_EQ(Console, "<01>") << c.what;
        EXPECT_EQ(TerminalColumn(), 5) << c.what;
    }
    Console.clear();
    // Printing a prompt that does not end in a newline leaves the tracked column where it was.
    TerminalPrint("Enter hex codes to send: "); // a prompt: the typed line goes on after it
    EXPECT_EQ(TerminalColumn(), 5);
}

TEST_F(TerminalTest, HexOnlyBreaksTheLineAfter26Codes)
{
    // In hex-only mode each byte takes three columns, a blank and two digits. A CR is neither held
    // nor broken on, so 25 CRs leave column 76 (1 + 75). The 26th code adds the line break, for 26
    // × 3 + 2 = 80 bytes in all.
    ToggleHexOnly();
    EXPECT_TRUE(TerminalHexOnly());
    EXPECT_EQ(Console, "\r\n\r\nHEX ON\r\n");
    Console.clear();
    Receive(std::string(25, '\r'));
    EXPECT_EQ(TerminalColumn(), 76);
    EXPECT_EQ(Console.find('\n'), std::string::npos);
    Receive("A");
    EXPECT_EQ(Console.substr(Console.size() - 5), " 41\r\n");
    EXPECT_EQ(Console.size(), 26u * 3 + 2);
    EXPECT_EQ(TerminalColumn(), 1);
    EXPECT_FALSE(CrAwaitingFollower());

    ToggleHexOnly();
    EXPECT_FALSE(TerminalHexOnly());
    EXPECT_EQ(Console.substr(Console.size() - 9), "HEX OFF\r\n");
}

TEST_F(TerminalTest, HexSequencesAsTyped)
{
    // Digits pair into bytes, and only the last two count, so "123" gives 0x23. A second blank in
    // a row adds a zero byte. An invalid character stops parsing and is stored in invalid, and the
    // bytes before it are kept; "1G" keeps nothing because its 1 never became a byte. invalid is
    // −1 when every character is valid.
    const struct { const char *line; std::vector<uint8_t> sent; int invalid; } cases[] = {
        {"1 2 3", {0x01, 0x02, 0x03}, -1},
        {"123", {0x23}, -1},
        {"12  34", {0x12, 0x00, 0x34}, -1},
        {"   1b", {0x1B}, -1},
        {"ff FF", {0xFF, 0xFF}, -1},
        {"12 ", {0x12}, -1},
        {"", {}, -1},
        {"    ", {}, -1},
        {"1G", {}, 'G'},
        {"41 42 4Z 43", {0x41, 0x42}, 'Z'},
    };
    for (const auto &c : cases) {
        HexSequence seq;
        ParseHexSequence(c.line, seq);
        EXPECT_EQ(std::vector<uint8_t>(seq.bytes, seq.bytes + seq.count), c.sent) << c.line;
        EXPECT_EQ(seq.invalid, c.invalid) << c.line;
    }
}

TEST_F(TerminalTest, HexSequenceOfBlanksFillsAtMostTheBuffer)
{
    // Each extra blank adds a zero byte, so 200 blanks would overrun. The count stops at
    // TERMINAL_LINE_SIZE.
    std::string line = "1" + std::string(200, ' ');
    HexSequence seq;
    ParseHexSequence(line.c_str(), seq);
    EXPECT_EQ(seq.count, TERMINAL_LINE_SIZE);
}

TEST_F(TerminalTest, KeysMapToCommandsAndSequences)
{
    const struct { uint8_t scan; TerminalAction command; const char *sends; } cases[] = {
        {0x3B, TC_SEND_SEQUENCE, "\x1bOP"},
        {0x3C, TC_SEND_SEQUENCE, "\x1bOQ"},
        {0x3D, TC_SEND_SEQUENCE, "\x1bOR"},
        {0x3E, TC_SEND_SEQUENCE, "\x1bOS"},
        {0x3F, TC_HEX_ONLY, nullptr},
        {0x41, TC_CAPTURE_START, nullptr},
        {0x42, TC_CAPTURE_STOP, nullptr},
        {0x43, TC_SETTINGS, nullptr},
        {0x52, TC_HEX_SEQUENCE, nullptr},
        {0x75, TC_LEAVE, nullptr},
        {0x48, TC_IGNORE, nullptr},
        {0x4B, TC_IGNORE, nullptr},
        {0x4D, TC_IGNORE, nullptr},
        {0x50, TC_IGNORE, nullptr},
        {0x53, TC_IGNORE, nullptr},
        {0x40, TC_IGNORE, nullptr}, // F6
        {0x44, TC_IGNORE, nullptr}, // F10
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TerminalKeyCommand(c.scan), c.command) << int(c.scan);
        if (!c.sends)
            continue;
        const TerminalKeySequence *k = FindKeySequence(c.scan);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(k->bytes), k->length), c.sends);
    }
    EXPECT_EQ(FindKeySequence(0x48)->bytes[2], 'A'); // kept in the table though ignored
    EXPECT_EQ(FindKeySequence(0x40), nullptr);
}

class CaptureTest : public TerminalTest {
protected:
    void SetUp() override
    {
        TerminalTest::SetUp();
        char pattern[] = "/tmp/varn-capture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        TerminalTest::TearDown();
        std::remove(Path("CAP.TXT").c_str());
        rmdir(dir_.c_str());
    }
    std::string Path(const char *name) const { return dir_ + "/" + name; }
    static std::string Contents(const std::string &path)
    {
        // Binary mode reads the \r\n bytes exactly as they were written.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
};

TEST_F(CaptureTest, CapturesTheDisplayButNotTheMessages)
{
    std::string path = Path("CAP.TXT");
    EXPECT_STREQ(CapturePrompt(), "\nCapture to file? ");
    StartCapture(path.c_str());
    ASSERT_TRUE(CaptureOpen());
    EXPECT_EQ(Console, "Copying output to: \"" + path + "\". Type F8 to end capture.\r\n");
    Receive("OK\r\n\x07");
    ToggleHexOnly();
    Receive("Z");
    StopCapture();
    EXPECT_FALSE(CaptureOpen());
    // The file holds the received display, including hex-only " 5A", but not the "Copying output",
    // "HEX ON" or closing messages.
    EXPECT_EQ(Contents(path), "OK<0D><0A>\r\n<07>\r\n 5A");
    EXPECT_NE(Console.find("\r\nCapture file: \"" + path + "\" closed.\r\n"), std::string::npos);
    // Once a name has been used, the prompt offers it as the default for an empty answer.
    EXPECT_EQ(std::string(CapturePrompt()), "\nCapture to file (CR=\"" + path + "\")? ");
}

TEST_F(CaptureTest, EmptyAnswerReusesTheLastNameAndReplacesTheFile)
{
    std::string path = Path("CAP.TXT");
    StartCapture(path.c_str());
    Receive("first");
    StopCapture();
    // The empty answer reuses the last name and truncates the file, so only "second" remains.
    StartCapture("");
    ASSERT_TRUE(CaptureOpen());
    Receive("second");
    FlushCapture();
    EXPECT_EQ(Contents(path), "second");
    Console.clear();
    ReportCaptureAlreadyOpen();
    EXPECT_EQ(Console, "\r\nCapture file: \"" + path + "\" already open. Type F8 to close.\r\n");
}

TEST_F(CaptureTest, ANameInAnyCaseReplacesTheFileThatIsThere)
{
    { std::ofstream(Path("CAP.TXT")) << "old"; }
    // A lowercase name opens the existing CAP.TXT and replaces its contents; no second file
    // appears.
    StartCapture(Path("cap.txt").c_str());
    Receive("new");
    StopCapture();
    EXPECT_EQ(Contents(Path("CAP.TXT")), "new");
    EXPECT_NE(access(Path("cap.txt").c_str(), F_OK), 0);
}

TEST_F(CaptureTest, AFileThatCannotTakeTheTrafficIsSaidSoAndEnded)
{
    // /dev/full opens but refuses every write. When the write fails, the capture closes and the
    // message ends the line, leaving column 1.
    StartCapture("/dev/full");
    ASSERT_TRUE(CaptureOpen());
    Receive(std::string(10010, 'x'));
    FlushCapture();
    EXPECT_FALSE(CaptureOpen());
    EXPECT_EQ(TerminalColumn(), 1); // the message ended the line
    EXPECT_NE(Console.find("Capture file: \"/dev/full\" could not be written whole. Capture ended."),
              std::string::npos);
}

TEST_F(CaptureTest, FailuresAreReportedAndCaptureNothing)
{
    // With no earlier name, an empty answer has nothing to open.
    StartCapture("");
    EXPECT_FALSE(CaptureOpen());
    EXPECT_EQ(Console, "Unable to open file: \"\" for write.\r\n");
    Console.clear();
    StartCapture(Path("NO/SUCH/DIR.TXT").c_str());
    EXPECT_FALSE(CaptureOpen());
    EXPECT_EQ(Console, "Unable to open file: \"" + Path("NO/SUCH/DIR.TXT") + "\" for write.\r\n");
    Console.clear();
    StopCapture();
    EXPECT_EQ(Console, "\r\nCapture file not open. Type F7 to begin capture.\r\n");
}

TEST_F(TerminalTest, WritesWaitAsLongAsTheLineNeedsAndASecondMore)
{
    // The cases fit 11 bits per byte at the baud rate plus one second, in tenths of a second? No:
    // in 10 ms units, rounded up. One byte at 9600 takes about 1.15 ms, giving 101. Three bytes at
    // 50 baud take 660 ms, giving 166, and 80 bytes take 17600 ms, giving 1860.
    EXPECT_EQ(TerminalWriteTimeLimit(1, 9600), 101);
    EXPECT_EQ(TerminalWriteTimeLimit(3, 50), 166);  // 660 ms on the line
    EXPECT_EQ(TerminalWriteTimeLimit(80, 50), 1860); // a whole hex sequence at 50 baud
}

TEST_F(TerminalTest, LineSettingsFromTheSetup)
{
    ::Setup.termBaudRate = 3;
    ::Setup.termDataBits = 0;
    ::Setup.termStopBits = 1;
    ::Setup.termParity = 2;
    // The fields are indexes into lists: baud index 3 gives 134 and 15 gives 19200. Data-bit index
    // 0 gives 7 bits, stop index 1 gives 2, and parity 2 stays 2. Out-of-list indexes fall back to
    // 9600 baud and parity 0.
    TerminalLine line = TerminalLineSettings();
    EXPECT_EQ(line.baud, 134);
    EXPECT_EQ(line.dataBits, 7);
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_EQ(line.parity, 2);

    ::Setup.termBaudRate = 15;
    EXPECT_EQ(TerminalLineSettings().baud, 19200);
    ::Setup.termBaudRate = 16; // outside the list: the default rate
    ::Setup.termParity = 7;
    line = TerminalLineSettings();
    EXPECT_EQ(line.baud, 9600);
    EXPECT_EQ(line.parity, 0);
}

} // namespace
