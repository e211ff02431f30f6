#include "tools/terminal.h"

#include <gtest/gtest.h>

#include <string>

#include "link/link_config.h"
#include "shell/shell.h"
#include "ui/fake_console.h"

namespace {

const std::string DOWN = "\x1b[B", UP = "\x1b[A", F10 = "\x1b[21~", ESC = "\x1b";

class TerminalFormTest : public FakeConsoleTest {
protected:
    void TearDown() override
    {
        ResetTerminal();
        FakeConsoleTest::TearDown();
    }
};

TEST_F(TerminalFormTest, ChoicesGoRoundAndEnterOnTheLastFieldOffersToSave)
{
    // Baud rate one up (9600 to 14400), then Down past the last field back to the first and
    // Up from there to the last: parity NONE to EVEN; Enter on it ends the form.
    Keys(DOWN + " " + DOWN + DOWN + DOWN + DOWN + UP + " \r" + "n");
    ConfigureTerminal(1);
    EXPECT_EQ(::Setup.termBaudRate, 14);
    EXPECT_EQ(::Setup.termParity, 1);
    EXPECT_NE(Output().find("Write setup to startup file?"), std::string::npos);
    EXPECT_EQ(FakeConsoleStarved(), 0);

    ClearOutput();
    Keys("\r\r\r\r\r"); // nothing changed: nothing to save, no question
    ConfigureTerminal(1);
    EXPECT_EQ(Output().find("Write setup to startup file?"), std::string::npos);
    EXPECT_EQ(FakeConsoleStarved(), 0);
}

TEST_F(TerminalFormTest, EscAfterAChangeRestoresTheSettings)
{
    SetupRecord before = ::Setup;
    Keys(DOWN + " " + DOWN + " " + ESC + F10);
    ConfigureTerminal(1);
    EXPECT_NE(Output().find("Edit aborted by ESC. Modifications lost."), std::string::npos);
    EXPECT_FALSE(SetupRecordsDiffer(::Setup, before));
    EXPECT_EQ(FakeConsoleStarved(), 0);
}

TEST_F(TerminalFormTest, NoPortListedIsShownAsNone)
{
    Keys(ESC);
    ConfigureTerminal(0);
    EXPECT_NE(Output().find("NONE"), std::string::npos);
}

TEST_F(TerminalFormTest, PortThatCannotBeOpenedIsReported)
{
    // No port is listed, so the terminal's port has no name to open.
    Keys(F10);
    EXPECT_EQ(RunTerminal(), CurrentLink);
    EXPECT_NE(Output().find("Can't open port: \"\".  Status = 133."), std::string::npos);
    EXPECT_EQ(Output().find("Type contrl-End"), std::string::npos);
    EXPECT_EQ(FakeConsoleStarved(), 0);
}

} // namespace
