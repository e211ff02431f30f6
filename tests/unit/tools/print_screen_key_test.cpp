#include "tools/print_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "support/temp_dir.h"
#include "ui/fake_console.h"
#include "ui/messages.h"

namespace {

// The F1 command on the fake console, in a scratch directory with a fake print spooler.
class PrintScreenKey : public FakeConsoleTest {
protected:
    void SetUp() override
    {
        FakeConsoleTest::SetUp();
        const char *path = getenv("PATH");
        savedPath = path ? path : "";
        dir.Write("bin/lp", "#!/bin/sh\n/bin/cat > " + (dir / "spooled") + "\n");
        chmod((dir / "bin/lp").c_str(), 0755);
        setenv("PATH", (dir / "bin").c_str(), 1);

        PutText("Menu", 4, 1, 0, ' ', ATTR_REVERSE);
        PutText("Identity", 2, 15, 0, ' ', ATTR_HIGHLIGHT);
        WindowSave *frame = OpenWindow(6, 10, 8, 30, "");
        (void)frame; // stays open: its frame is part of the printed screen
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        FakeConsoleTest::TearDown();
    }

    // What the screen prints as before the prompt window opens.
    std::string ExpectedPrint() { return RenderScreenPrint(ScreenChars, ScreenAttrs, ATTR_HIGHLIGHT); }

    ScratchWorkingDir work;
    const TempDir &dir = work.Dir();
    std::string savedPath;
};

TEST_F(PrintScreenKey, EnterOnThePromptPrintsToTheSpooler)
{
    std::string expected = ExpectedPrint();
    RegisterPrintScreen();
    StuffKeys("\x91\r"); // F1, then Enter on "LPT1:"
    StuffKeys("z");
    EXPECT_EQ(GetKey(), 'z'); // the hot key ran inside GetKey and took its own keys
    EXPECT_EQ(dir.Read("spooled"), expected);
    EXPECT_EQ(expected.substr(5 * 163 + 9, 21), "+-------------------+"); // row 6: the frame
    EXPECT_EQ(Row(11, 20, 10), std::string(10, ' ')); // the prompt window is gone
}

TEST_F(PrintScreenKey, ANamedFileIsWrittenAndEscPrintsNothing)
{
    std::string expected = ExpectedPrint();
    StuffKeys("screen.txt\r");
    PrintScreen(K_F1, -1);
    EXPECT_EQ(dir.Read("SCREEN.TXT"), expected);

    StuffKeys("OTHER.TXT\x1b");
    PrintScreen(K_F1, -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "OTHER.TXT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "spooled"));
}

// The prompt types upper case, but a Linux path still leads where it was meant to: existing
// directories whatever their case, the new file named as the prompt spells it.
TEST_F(PrintScreenKey, ATypedPathFindsItsDirectoriesWhateverTheirCase)
{
    std::string expected = ExpectedPrint();
    dir.MakeDir("Out/shift-2");
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (dir / "Out").c_str(), 1);

    struct { std::string typed, written; } cases[] = {
        {"out/shift-2/scr.txt", "Out/shift-2/SCR.TXT"},
        {"out\\a.txt", "Out/A.TXT"},
        {"~/b.txt", "Out/B.TXT"},
        {dir.Path() + "/c.txt", "C.TXT"}, // from the root: "/TMP/..." is /tmp
    };
    for (const auto &c : cases) {
        if (c.typed.size() > 34)
            continue; // longer than the prompt (a long TMPDIR)
        StuffKeys((c.typed + "\r").c_str());
        PrintScreen(K_F1, -1);
        EXPECT_EQ(dir.Read(c.written), expected) << c.typed;
    }
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(PrintScreenKey, AnUnwritableNameIsReportedAndAskedAgain)
{
    // The name cannot be opened: the error window (closed with F10), then the prompt again.
    StuffKeys("NODIR/X.TXT\r\x9a\x1b");
    PrintScreen(K_F1, -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "NODIR"));
    EXPECT_EQ(TypeAheadCount(), 0);
    EXPECT_GE(Bells(), 1);
}

std::string ErrorRowSeen;

int LookAtErrorRow(int, int)
{
    ErrorRowSeen.assign(reinterpret_cast<const char *>(ScreenChars[22]), VISIBLE_COLS);
    return 0;
}

// The prompt took the name, but the page went nowhere: that is said, not passed over.
TEST_F(PrintScreenKey, APrintThatDoesNotArriveIsReported)
{
    AddHotKey(K_F9, LookAtErrorRow);
    struct { const char *what, *spooler, *typed, *shown; } cases[] = {
        {"spooler refuses the job", "#!/bin/sh\n/bin/cat >/dev/null; exit 1\n", "\r", "LPT1:"},
        {"disk full", nullptr, "/dev/full\r", "/DEV/FULL"},
        {"spooler takes it", "#!/bin/sh\n/bin/cat >/dev/null\n", "\r", nullptr},
    };
    for (const auto &c : cases) {
        if (c.spooler)
            dir.Write("bin/lp", c.spooler);
        ErrorRowSeen.clear();
        StuffKeys((std::string(c.typed) + "\x99\x9a").c_str());
        PrintScreen(K_F1, -1);
        if (c.shown)
            EXPECT_NE(ErrorRowSeen.find(std::string("Can't open file \"") + c.shown + "\" for write."),
                      std::string::npos) << c.what << ": " << ErrorRowSeen;
        else
            EXPECT_EQ(ErrorRowSeen.find("Can't open"), std::string::npos) << c.what << ": " << ErrorRowSeen;
        while (TypeAheadCount() > 0)
            GetKeyEx(0);
    }
}

TEST_F(PrintScreenKey, RegisteringTwiceKeepsOneHandler)
{
    RegisterPrintScreen();
    RegisterPrintScreen();
    RemoveHotKey(K_F1);
    StuffKeys("\x91");
    EXPECT_EQ(GetKey(), K_F1); // no handler left after one removal
}

} // namespace
