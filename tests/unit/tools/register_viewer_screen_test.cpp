#include "tools/register_viewer.h"

#include <gtest/gtest.h>

#include <string>

#include "screen_support.h"

namespace {

const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", DOWN = "\x1b[B", UP = "\x1b[A";
const std::string PGDN = "\x1b[6~", PGUP = "\x1b[5~", HOME = "\x1b[H", F10 = TERM_F10;
const std::string ESC = "\x1b";

std::string Repeat(const std::string &key, int n)
{
    std::string keys;
    for (int i = 0; i < n; i++)
        keys += key;
    return keys;
}

class ViewerScreenTest : public ToolScreenTest {
protected:
    void SetUp() override
    {
        ToolScreenTest::SetUp();
        ResetRegisterViewer();
        ::Setup.LinkType = LT_MODBUS_TCP;
        ::Setup.viewerIdentify = 1; // NO: any device
        // A device that stops answering is given up quickly.
        SetSerialParams(CurrentLink, 9600, 0, 1, 20, 8);
    }

    // Runs the viewer over the keys; they must end it (with Esc).
    void View(const std::string &keys)
    {
        Keys(keys);
        EXPECT_EQ(RunRegisterViewer(), CurrentLink);
        EXPECT_EQ(FakeConsoleStarved(), 0);
    }
};

TEST_F(ViewerScreenTest, EveryColumnWritesWhatWasTyped)
{
    module.SetHolding(5, 0x0001);
    View("FFFF\r" +                            // HEX on register 1
         DOWN + RIGHT + "65535\r" +            // UNSIGN on register 2
         DOWN + RIGHT + "-1\r" +               // SIGNED on register 3
         DOWN + LEFT + "70000\r" +             // UNSIGN on register 4: its low 16 bits
         DOWN + RIGHT + RIGHT + "1\r" +        // BINARY on register 5: the top bit set
         DOWN + LEFT + LEFT + LEFT + "ab" + DOWN + // HEX in lower case, ended by Down
         "c" + ESC);                           // and Esc ends the viewer after the write
    EXPECT_EQ(module.HoldingSoon(1, 0xFFFF), 0xFFFF);
    EXPECT_EQ(module.HoldingSoon(2, 0xFFFF), 0xFFFF);
    EXPECT_EQ(module.HoldingSoon(3, 0xFFFF), 0xFFFF);
    EXPECT_EQ(module.HoldingSoon(4, 0x1170), 0x1170);
    EXPECT_EQ(module.HoldingSoon(5, 0x8001), 0x8001);
    EXPECT_EQ(module.HoldingSoon(6, 0x00AB), 0x00AB);
    EXPECT_EQ(module.HoldingSoon(7, 0x000C), 0x000C);
}

TEST_F(ViewerScreenTest, BinaryEntryOverwritesBitsFromTheTop)
{
    module.SetHolding(1, 0x00F0);
    // "11" overwrites the two top bits.
    View(RIGHT + RIGHT + RIGHT + "11\r" + ESC);
    EXPECT_EQ(module.HoldingSoon(1, 0xC0F0), 0xC0F0);
    View(RIGHT + RIGHT + RIGHT + "1 \r" + ESC);
    // "1 00 0000 1111 0000": the blank drops out and the bits after it move up one place.
    EXPECT_EQ(module.HoldingSoon(1, 0x40F0), 0x40F0);
}

TEST_F(ViewerScreenTest, InputRegistersAreWrittenAsSuch)
{
    ::Setup.viewerRegisterSet = 1; // 3x
    View(DOWN + "1234\r" + ESC);
    EXPECT_EQ(module.InputSoon(2, 0x1234), 0x1234);
    EXPECT_EQ(module.Holding(2), 0);
}

TEST_F(ViewerScreenTest, TypedRegisterNumbersMoveTheBlock)
{
    // The written register shows where the cursor stood.
    const struct { const char *what; std::string keys; int written; } cases[] = {
        {"register on the cursor row", LEFT + "40001\r" + RIGHT, 40001},
        {"register 1 typed on row 7", DOWN + DOWN + LEFT + "1\r" + RIGHT, 3},
        {"65536 pulls the block back", LEFT + "65536\r" + RIGHT, 65517},
        {"down on the last register", LEFT + "65517\r" + Repeat(DOWN, 20) + RIGHT, 65531},
        {"pgdn at the end", LEFT + "65517\r" + Repeat(DOWN, 5) + PGDN + RIGHT, 65517},
        {"pgup near register 1", LEFT + "5\r" + PGUP + RIGHT, 1},
        {"up on register 1", UP + UP, 1},
        {"pgdn by half the rows", PGDN + DOWN, 12},
        {"home to the starting register", LEFT + "500\r" + DOWN + HOME + RIGHT, 100},
    };
    for (const auto &c : cases) {
        ::Setup.viewerStartRegister = 1;
        if (std::string(c.what) == "home to the starting register")
            ::Setup.viewerStartRegister = 100;
        module.SetHolding(c.written, 0);
        View(c.keys + "77\r" + ESC);
        EXPECT_EQ(module.HoldingSoon(c.written, 0x77), 0x77) << c.what;
    }
}

TEST_F(ViewerScreenTest, EscWhileTypingWritesAndLeaves)
{
    View("12" + ESC);
    EXPECT_EQ(module.HoldingSoon(1, 0x12), 0x12);
    EXPECT_EQ(Row(4, 1, 6), "      "); // the viewer's screen is cleared
}

TEST_F(ViewerScreenTest, ShowsTheBlockInEveryRadix)
{
    ::Setup.viewerScreenSize = 2;
    ::Setup.viewerStartRegister = 8177;
    module.SetHolding(8177, 0x5641);
    module.SetHolding(8178, 0x8000);
    module.SetHolding(10000 + 8177, 0xBEEF);
    // With nothing typed the block and its status are drawn; then the device falls silent
    // and the error window's Esc ends the viewer.
    module.MuteAfter(2);
    Keys("");
    RunRegisterViewer();
    // The terminal is sent only the cells that change, so blanks around the texts may be missing.
    const std::string shown = Output();
    for (const char *text : {"REGSTR   HEX   UNSIGN  SIGNED         BINARY          STAT",
                             "4x8177", "5641", "22081", "0101 0110 0100 0001", "BEEF",
                             "4x8178", "8000", "32768", "-32768", "1000 0000 0000 0000",
                             "ERROR", "Reply timeout"})
        EXPECT_NE(shown.find(text), std::string::npos) << text;
    EXPECT_EQ(shown.find("4x8179"), std::string::npos); // two rows only
}

TEST_F(ViewerScreenTest, HelpWindowOnF2)
{
    View("\x1bOQ" + std::string(1, SNAPSHOT_KEY) + "x" + ESC);
    ASSERT_EQ(Snapshots().size(), 1u);
    EXPECT_NE(Shot(0, 6, 38, 42).find("REGISTER VIEWER HELP"), std::string::npos);
    EXPECT_EQ(Shot(0, 8, 40, 38), "Up and Down arrows to select register,");
    EXPECT_EQ(Shot(0, 21, 40, 35), "Press any key to close help window.");
    EXPECT_EQ(Row(8, 40, 38), std::string(38, ' ')); // gone with the viewer
}

TEST_F(ViewerScreenTest, ModbusSerialLinksShowNoStatus)
{
    ::Setup.LinkType = LT_MODBUS_RTU;
    ::Setup.viewerScreenSize = 1;
    module.SetHolding(10001, 0xBEEF);
    module.MuteAfter(1);
    Keys("");
    RunRegisterViewer();
    EXPECT_EQ(::Setup.viewerStatusRegs, 1); // forced to "NO" in the stored settings
    EXPECT_EQ(module.Requests(), 2);         // no status read between the block reads
    EXPECT_EQ(Output().find("BEEF"), std::string::npos);
}

TEST_F(ViewerScreenTest, SilentDeviceShowsErrorRowsAndTheErrorWindow)
{
    ::Setup.viewerScreenSize = 2;
    module.Mute(true);
    // Nothing typed: the error window waits, and leaving it with Esc ends the viewer.
    Keys("");
    RunRegisterViewer();
    EXPECT_EQ(FakeConsoleStarved(), 1); // the error window's key read found no key: Esc
    const std::string shown = Output();
    EXPECT_NE(shown.find("ERROR"), std::string::npos);
    EXPECT_NE(shown.find("Reply timeout"), std::string::npos);
}

class ViewerFormTest : public ViewerScreenTest {};

TEST_F(ViewerFormTest, NumbersOutOfRangeAreCorrected)
{
    // Down to "Screen Size", 25 refused and corrected to 20; "Starting Register" 0 refused
    // and corrected to 1; Enter through the rest.
    Keys(DOWN + DOWN + "25\r" + F10 + "\r" + "0\r" + F10 + "\r\r\r");
    ConfigureRegisterViewer(0);
    EXPECT_EQ(::Setup.viewerScreenSize, 20);
    EXPECT_EQ(::Setup.viewerStartRegister, 1);
    const std::string shown = Output();
    EXPECT_NE(shown.find("Register Viewer size must be <= 20"), std::string::npos);
    EXPECT_NE(shown.find("Register Viewer start must be >= 1"), std::string::npos);

    Keys(DOWN + DOWN + "0\r" + F10 + "7\r" + "\r\r\r");
    ConfigureRegisterViewer(0);
    EXPECT_EQ(::Setup.viewerScreenSize, 7);
    EXPECT_NE(Output().find("Register Viewer size must be >= 1"), std::string::npos);
    EXPECT_EQ(FakeConsoleStarved(), 0);
}

TEST_F(ViewerFormTest, EscAfterAChangeRestoresTheSettings)
{
    SetupRecord before = ::Setup;
    Keys(" " + DOWN + " " + DOWN + "9" + ESC + F10); // Priority, Status Registers, size 9
    ConfigureRegisterViewer(0);
    EXPECT_NE(Output().find("Edit aborted by ESC. Modifications lost."), std::string::npos);
    EXPECT_EQ(::Setup.viewerPriority, before.viewerPriority);
    EXPECT_EQ(::Setup.viewerStatusRegs, before.viewerStatusRegs);
    EXPECT_EQ(::Setup.viewerScreenSize, before.viewerScreenSize);
    EXPECT_EQ(FakeConsoleStarved(), 0);

    ClearOutput();
    Keys(ESC); // nothing changed: no message
    ConfigureRegisterViewer(0);
    EXPECT_EQ(Output().find("Edit aborted"), std::string::npos);
}

TEST_F(ViewerFormTest, ChoicesAndUpFromTheFirstField)
{
    // Up on the first field goes to the last: "Identify Module" YES -> NO; then Up to
    // "Register Set" 4x -> 3x, and Down, Down past the last field ends the form.
    ::Setup.viewerIdentify = 0;
    Keys(UP + " " + UP + " " + DOWN + DOWN);
    ConfigureRegisterViewer(0);
    EXPECT_EQ(::Setup.viewerIdentify, 1);
    EXPECT_EQ(::Setup.viewerRegisterSet, 1);
    EXPECT_EQ(FakeConsoleStarved(), 0);
}

} // namespace
