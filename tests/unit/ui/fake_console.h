// A test fixture that runs the screen and key layers on the fake console: nothing touches a
// terminal, output is captured, keys are fed as a terminal would send them.
//
//     class MyScreenTest : public FakeConsoleTest {};
//     TEST_F(MyScreenTest, ...) {
//         Keys("\x1b[B\r");             // Down, Enter (terminal bytes)
//         StuffKeys("\x8a\r");          // or the same as key codes, typed ahead
//         ... run the screen ...
//         EXPECT_EQ(Row(5, 10, 6), "STATUS");
//         EXPECT_EQ(ColourAt(5, 10), ATTR_REVERSE);
//     }
//
// A read with no key left returns Esc (and counts in FakeConsoleStarved()), so a screen that
// waits for more keys than a test feeds ends instead of hanging.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "link/setup_record.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

class FakeConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::Setup = DefaultSetup();
        ConsoleUseFake();
        ASSERT_TRUE(InitScreen());
        FakeConsoleClearOutput();
    }
    void TearDown() override { ShutdownScreen(); }

    // Feeds terminal input bytes.
    static void Keys(std::string_view bytes) { FakeConsoleFeed(bytes); }

    // The shadow's characters at a 1-based row and column (code page 437 bytes).
    static std::string Row(int row, int col = 1, int width = VISIBLE_COLS)
    {
        return std::string(reinterpret_cast<const char *>(&ScreenChars[row - 1][col - 1]),
                           size_t(width));
    }
    static int ColourAt(int row, int col) { return ScreenAttrs[row - 1][col - 1]; }

    // Everything written to the fake terminal since the last ClearOutput.
    static std::string Output() { return FakeConsoleOutput(); }
    static void ClearOutput() { FakeConsoleClearOutput(); }
    static int Bells()
    {
        int n = 0;
        for (char c : FakeConsoleOutput())
            n += c == '\a';
        return n;
    }
};
