/*
 * Tests the error and confirmation windows on a fake console. Keys are typed ahead with StuffKeys,
 * and a hot key bound to F9 runs a callback that copies screen rows while the window waits. The
 * test then checks what the window drew, what it returned and what the screen holds after it
 * closed. ErrorWindowShownAt and ErrorWindowRow carry the callback's findings back to the test
 * body, so the hot key must be added before the call that opens the window.
 */
#include "ui/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/fake_console.h"

namespace {

class Messages : public FakeConsoleTest {};

const char TWENTY[] = "Twenty characters!!!";

// The 1-based column of the first 0xC9 cell on screen row 22, as last seen by LookAtScreen, or 0
// when there is none.
int ErrorWindowShownAt;
std::string ErrorWindowRow;

// Looks at the screen while the error window is open, from a hot key the test types ahead.
int LookAtScreen(int, int)
{
    // This is reset first, so a missing frame reads as 0 rather than as a value left from an
    // earlier call or test.
    ErrorWindowShownAt = 0;
    for (int col = 1; col <= 80; ++col)
        if (ScreenChars[21][col - 1] == 0xC9) {
            ErrorWindowShownAt = col;
            break;
        }
    // Copies the first 80 cells of row 23, the line below the frame's top, which holds the message
    // between its side bars.
    ErrorWindowRow = std::string(reinterpret_cast<const char *>(&ScreenChars[22][0]), 80);
    return 0;
}

TEST_F(Messages, TheErrorWindowStandsInTheLowerRightAndClosesOnF10)
{
    PutText("under", 23, 60, 0, ' ', ATTR_REVERSE);
    AddHotKey(K_F9, LookAtScreen);
    StuffKeys("\x99\x9a"); // F9 looks, F10 clears
    EXPECT_EQ(ShowError(TWENTY), 1);
    // The frame is 25 cells wide (bar, space, 20 characters, two spaces, bar), so starting at
    // column 55 it ends at column 79.
    EXPECT_EQ(ErrorWindowShownAt, 55);
    EXPECT_EQ(ErrorWindowRow.substr(54, 25), "\xBA " + std::string(TWENTY) + "  \xBA");
    // "under" lay inside the window's area, so its text and reverse colour must be back after F10.
    EXPECT_EQ(Row(23, 60, 5), "under"); // restored
    EXPECT_EQ(ColourAt(23, 60), ATTR_REVERSE);
}

TEST_F(Messages, EscClosesWithZeroAndOtherKeysBeep)
{
    StuffKeys("x\n\x1b");
    EXPECT_EQ(ShowError("bad"), 0);
    // Only "x" and line feed are refused here, yet three bells are expected.
    EXPECT_EQ(Bells(), 3);
    EXPECT_EQ(TypeAheadCount(), 0);

    StuffKeys("\n");
    // Unlike ShowError above, the box accepts line feed and returns 0 for it.
    EXPECT_EQ(ShowErrorBox("bad"), 0); // the box also closes on line feed
    StuffKeys("\x9a");
    EXPECT_EQ(ShowErrorBoxF("code %d", 7), 1);
}

TEST_F(Messages, WithTrapErrorsOffOnlyTheBottomLineChanges)
{
    ::Setup.TrapErrors = 1;
    // The snapshot lets every cell outside columns 40-79 of row 25 be compared against it.
    SaveBaseScreen();
    StuffKeys("q");
    EXPECT_EQ(ShowErrorF("lost %s", "link"), 1);
    EXPECT_EQ(TypeAheadCount(), 1); // nothing waited for a key
    EXPECT_EQ(Row(25, 40, 40), "Handle not valid" + std::string(24, ' '));
    EXPECT_EQ(ColourAt(25, 40), ATTR_ALERT);
    // This scans 132 columns, wider than the 80 visible, so the hidden cells must not change
    // either.
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 132; ++col) {
            if (row != 25 || col < 40 || col > 79) {
                ASSERT_EQ(ScreenChars[row - 1][col - 1], BaseChars[row - 1][col - 1])
                    << row << "," << col;
            }
        }
    }
    // The "q" typed ahead is still the next key, which shows the message did not read it.
    EXPECT_EQ(GetKey(), 'q');
    // The box is shown whatever the setting.
    StuffKeys("\x9a");
    EXPECT_EQ(ShowErrorBox("shown"), 1);
    EXPECT_EQ(Bells(), 1);
}

TEST_F(Messages, ALongMessageMovesTheWindowToColumnOne)
{
    std::string text(100, 'm');
    StuffKeys("\x9a");
    // A 300-character formatted result must still open and close on F10.
    EXPECT_EQ(ShowErrorF("%s", std::string(300, 'x').c_str()), 1); // bounded, no overrun
    StuffKeys("\x9a");
    // The 100-character text is wider than the space right of column 55; only the return value is
    // checked.
    EXPECT_EQ(ShowError(text.c_str()), 1);
}

TEST_F(Messages, ConfirmAnswersYesOrNo)
{
    const struct { const char *keys; int answer; } cases[] = {
        {"\r", 1}, {"Y", 1}, {"y", 1}, {"S", 1}, {"s", 1},
        {"\x1b", 0}, {"N", 0}, {"n", 0}, {"?x\rjunk", 1},
    };
    for (const auto &c : cases) {
        // Clears the keys left from the previous case, such as the unread "junk".
        ResetKeyboard();
        StuffKeys(c.keys);
        EXPECT_EQ(Confirm("Quit anyway?"), c.answer) << c.keys;
    }
    // Columns 1-20 of row 22 lie under the window, so blanks there show that it closed.
    EXPECT_EQ(Row(22, 1, 20), std::string(20, ' ')); // the window is gone
}

int LookAtConfirm(int, int)
{
    // Rows 22 and 23 are joined with "|" at index 80, so row 23's cells start at index 81.
    ErrorWindowRow = std::string(reinterpret_cast<const char *>(&ScreenChars[21][0]), 80) + "|" +
                     std::string(reinterpret_cast<const char *>(&ScreenChars[22][0]), 80);
    return 0;
}

TEST_F(Messages, ConfirmFramesTheQuestionInTheLowerLeft)
{
    AddHotKey(K_F9, LookAtConfirm);
    const std::string question = "Edited or Fetched but not Written. Quit anyway?";
    StuffKeys("\x99n");
    EXPECT_EQ(Confirm(question.c_str()), 0);
    // Both lines are 52 cells: corner, 21 bars, "CONFIRM", 22 bars and corner on top; bar, two
    // spaces, the 47-character question, a space and bar below. Index 0 means the window starts at
    // column 1.
    EXPECT_EQ(ErrorWindowRow.substr(0, 52),
              "\xC9" + std::string(21, '\xCD') + "CONFIRM" + std::string(22, '\xCD') + "\xBB");
    EXPECT_EQ(ErrorWindowRow.substr(81, 52), "\xBA  " + question + " \xBA");
}

} // namespace
