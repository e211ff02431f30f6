/*
 * Checks the shell's menu bar, its pull-downs and the conversion of command-line arguments into
 * keys, all against a fake console. Each test queues keys with StuffKeys or Keys and runs RunMenu
 * or MenuPass. It then checks the returned code, screen cells read with Row and ColourAt, the bell
 * count and any keys left over. The Menu fixture clears the global OfflineDirty flag, then draws
 * and saves the title screen; RestoreBaseScreen and the BaseChars comparison return to that screen
 * between cases. NotePullDown, bound as a hot key, reads the screen arrays while a pull-down is
 * open and leaves what it found in two globals.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/commands.h"
#include "shell/shell.h"
#include "ui/fake_console.h"

namespace {

class Menu : public FakeConsoleTest {
protected:
    void SetUp() override
    {
        FakeConsoleTest::SetUp();
        // OfflineDirty is global and survives from one test to the next. Clearing it first makes
        // Quit end without asking, unless a test sets the flag itself.
        OfflineDirty = false;
        DrawTitleScreen();
        SaveBaseScreen();
    }
};

TEST(CommandLine, ArgumentsBecomeKeys)
{
    // Each argv entry after the program name is turned into keys. /R and /r give Enter, /d and /D
    // give \x7f, and /e and /E give Esc. A slash before any other character, or at the end, stays
    // as typed, so "a/", "/x" and "//R" give "a//x/\r". A 200-character argument followed by "z"
    // comes out as 131 'k's and then the 'z'.
    const struct { std::vector<std::string> args; std::string keys; } cases[] = {
        {{"1/R2/r"}, "1\r2\r"},
        {{"2", "/R"}, "2\r"},
        {{"/d/D", "/e/E"}, "\x7f\x7f\x1b\x1b"},
        {{"a/", "/x", "//R"}, "a//x/\r"},
        {{std::string(200, 'k'), "z"}, std::string(131, 'k') + "z"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        // argv[0] is only the program name and adds nothing to the keys.
        std::vector<char *> argv = {const_cast<char *>("varnsw")};
        for (const auto &a : c.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        EXPECT_EQ(CommandLineKeys(int(argv.size()), argv.data()), c.keys);
    }
}

TEST_F(Menu, TheTitleScreenStandsInItsPlace)
{
    EXPECT_EQ(Row(1, 37, 7), "V A R N");
    EXPECT_EQ(ColourAt(1, 37), ATTR_HIGHLIGHT);
    EXPECT_EQ(Row(2, 1, 11), "Corvane R&D");
    EXPECT_EQ(Row(2, 70, 9), "05MAY2008");
    EXPECT_EQ(Row(3, 23, 34), "CONFIGURATION AND UTILITY SOFTWARE");
    EXPECT_EQ(Row(19, 1, 57), "Use F10 to clear error window (lower right screen corner)");
}

TEST_F(Menu, TheBarStandsOnRowFourWithTheCurrentTitleMarked)
{
    // Esc alone leaves RunMenu with 0 once the bar has been drawn, so the bar can still be read
    // afterwards.
    StuffKeys("\x1b");
    EXPECT_EQ(RunMenu(MenuTable, 4, 102), 0);
    const struct { int col; const char *title; } titles[] = {
        {1, "oNline"}, {19, "oFfline"}, {38, "Utility"}, {57, "Setup"}, {74, "Quit"}};
    for (const auto &t : titles)
        EXPECT_EQ(Row(4, t.col, int(std::string(t.title).size())), t.title);
    EXPECT_EQ(ColourAt(4, 1), ATTR_NORMAL);     // current: "o"
    EXPECT_EQ(ColourAt(4, 2), ATTR_HIGHLIGHT);  // current: "N"
    EXPECT_EQ(ColourAt(4, 19), ATTR_REVERSE);   // "o"
    EXPECT_EQ(ColourAt(4, 20), ATTR_REVERSE | ATTR_HIGHLIGHT); // "F"
    EXPECT_EQ(ColourAt(4, 7), ATTR_REVERSE);    // the rest of the row
    EXPECT_EQ(ColourAt(4, 80), ATTR_REVERSE);
}

// Filled in by NotePullDown when the hot key runs; 0 means nothing was found.
int PullDownColumn;
int PullDownSelectedRow;
// The column is the first one on screen row 5 (index 4) that holds the byte 0xC9. The selected row
// is the last of rows 6 to 16 whose attribute at index PullDownColumn, one column right of that
// byte, has ATTR_REVERSE.
int NotePullDown(int, int)
{
    PullDownColumn = PullDownSelectedRow = 0;
    for (int col = 1; col <= 80 && !PullDownColumn; ++col)
        if (ScreenChars[4][col - 1] == 0xC9)
            PullDownColumn = col;
    for (int row = 6; row <= 16 && PullDownColumn; ++row)
        if (ScreenAttrs[row - 1][PullDownColumn] & ATTR_REVERSE)
            PullDownSelectedRow = row;
    return 0;
}

TEST_F(Menu, PullDownsOpenAtTheirColumnsWithTheRememberedItem)
{
    // Each key string opens a pull-down, presses the hot key bound here so that NotePullDown
    // records the screen, then picks with Enter. With start 102, item 2 is the selected one and is
    // drawn on row 7 in every pull-down.
    AddHotKey(K_F9, NotePullDown);
    const struct { const char *keys; int code; int column; int selectedRow; } cases[] = {
        {"\r\x99\r", 102, 1, 7},  // Enter at start: "edit Allowed master list"
        {"F\x99\r", 202, 17, 7},
        {"u\x99\r", 302, 34, 7},
        {"S\x99\r", 402, 51, 7},
    };
    for (const auto &c : cases) {
        StuffKeys(c.keys);
        EXPECT_EQ(RunMenu(MenuTable, 4, 102), c.code) << c.keys;
        EXPECT_EQ(PullDownColumn, c.column) << c.keys;
        EXPECT_EQ(PullDownSelectedRow, c.selectedRow) << c.keys;
        // Restored so that NotePullDown in the next case cannot find a box left over from this
        // one.
        RestoreBaseScreen();
    }
    StuffKeys("\x99\x1b");
    EXPECT_EQ(RunMenu(MenuTable, 4, 210), 0);
    EXPECT_EQ(ColourAt(4, 19), ATTR_NORMAL); // the bar opened on "oFfline"
}

TEST_F(Menu, KeysStepThroughTheBarAndThePullDowns)
{
    // Typed on the keyboard: the pull-downs type ahead their own keys for Left and Right.
    const struct { const char *keys; int start; int code; } cases[] = {
        {"\r\x1b[B\r", 102, 103},                         // Down
        {"\r\x1b[B\x1b[B\x1b[B\r", 102, 103},             // no wrap at the bottom
        {"\r\x1b[A\x1b[A\r", 102, 101},                  // no wrap at the top
        {"\r\x1b[C\r", 102, 202},                         // Right: oFfline, same item
        {"\r\x1b[D\r", 101, 101},                         // Left on the first menu stays
        {"F\x1b[D\r", 201, 101},                           // Left: back to oNline
        {"S\x1b[C\r", 401, 500},                           // Right from Setup: Quit, Enter
        {"\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\r", 101, 500}, // the bar stops at the last title
        {"\x1b[D\r\r", 101, 101},
        {"NM", 101, 103},                                  // a letter chooses in the pull-down
        {"nz\x1b\x1b", 101, 0},                           // no match beeps; Esc twice
        {"q", 101, 500},
    };
    // Codes read as hundreds for the bar title and units for the item: Right from 102 gives 202,
    // and three Downs from 102 stop at 103. ResetKeyboard and RestoreBaseScreen make each case
    // start from the same keyboard and screen.
    for (const auto &c : cases) {
        ResetKeyboard();
        Keys(c.keys);
        EXPECT_EQ(RunMenu(MenuTable, 4, c.start), c.code) << c.keys;
        EXPECT_EQ(GetKeyEx(0), 0) << c.keys; // every key was used
        RestoreBaseScreen();
    }
    EXPECT_EQ(FakeConsoleStarved(), 0);
}

TEST_F(Menu, TheTwoAndEnterCommandLineBeepsOnceThenOpensOnline)
{
    // '2' is not a title letter, so it beeps. The first Enter opens the pull-down at item 2 and
    // the second picks it, giving 102 and one bell.
    StuffKeys("2\r\r");
    EXPECT_EQ(RunMenu(MenuTable, 4, 102), 102);
    EXPECT_EQ(Bells(), 1);
}

TEST_F(Menu, QuitAsksOnlyWhenTheOfflineConfigurationIsUnsaved)
{
    // With nothing unsaved, Q ends the pass with 999 at once.
    StuffKeys("Q");
    EXPECT_EQ(MenuPass(102), 999);

    // Once OfflineDirty is set, Q asks first: n and Esc give 0, and Enter gives 999. A
    // TypeAheadCount of 0 shows that each answer key was read.
    OfflineDirty = true;
    StuffKeys("Qn");
    EXPECT_EQ(MenuPass(102), 0);
    StuffKeys("Q\x1b");
    EXPECT_EQ(MenuPass(102), 0);
    StuffKeys("Q\r");
    EXPECT_EQ(MenuPass(102), 999);
    EXPECT_EQ(TypeAheadCount(), 0);
}

TEST_F(Menu, EveryPassEndsOnTheBaseScreen)
{
    // Each sequence opens a pull-down and then picks an item or leaves. Afterwards all 25 rows,
    // 132 columns wide, must match the saved BaseChars.
    for (const char *keys : {"FQ", "FE", "\x1b", "uV", "SL"}) {
        StuffKeys(keys);
        MenuPass(102);
        for (int row = 1; row <= 25; ++row)
            ASSERT_EQ(Row(row, 1, 132), std::string(reinterpret_cast<const char *>(BaseChars[row - 1]), 132))
                << keys << " row " << row;
    }
    EXPECT_TRUE(OfflineDirty); // "Edit configuration in memory" ran
}

TEST_F(Menu, QuitOfflineFunctionsRemembersItsPlace)
{
    // MenuPass returns the code of the item it ran. Passing that code back as RunMenu's start
    // reopens the same item, so two Enters give 210 again.
    StuffKeys("FQ");
    int code = MenuPass(102);
    EXPECT_EQ(code, 210);
    StuffKeys("\r\r");
    EXPECT_EQ(RunMenu(MenuTable, 4, code), 210);
}

} // namespace
