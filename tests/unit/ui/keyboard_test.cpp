/*
 * Tests for key reading: terminal escape sequences and control bytes decoded into key codes, and
 * keys with no code dropped. They also cover Insert toggling InsertMode, the typed-ahead ring read
 * before the terminal, and hot-key handlers that consume their key. Each test feeds bytes with
 * Keys for the terminal path or with StuffKeys for the typed-ahead path. It then reads with GetKey
 * or polls with GetKeyEx(0), and FakeConsoleStarved shows whether any read ran out of input.
 */
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/fake_console.h"

namespace {

class Keyboard : public FakeConsoleTest {};

TEST_F(Keyboard, EveryTerminalKeyReachesTheProgramAsItsCode)
{
    // Both the ESC [ and ESC O forms are decoded, and several control bytes map to editing keys.
    // Tab and plain letters pass through as their own codes.
    const struct { const char *name; const char *bytes; int key; } cases[] = {
        {"Down", "\x1b[B", K_DOWN}, {"Up", "\x1bOA", K_UP}, {"Left", "\x1b[D", K_LEFT},
        {"Right", "\x1b[C", K_RIGHT}, {"F1", "\x1bOP", K_F1}, {"F2", "\x1bOQ", K_F2},
        {"F3", "\x1b[13~", K_F3}, {"F4", "\x1b[14~", K_F4}, {"F5", "\x1b[15~", K_F5},
        {"F6", "\x1b[17~", K_F6}, {"F7", "\x1b[18~", K_F7}, {"F8", "\x1b[19~", K_F8},
        {"F9", "\x1b[20~", K_F9}, {"F10", "\x1b[21~", K_F10}, {"Home", "\x1b[1~", K_HOME},
        {"End", "\x1b[4~", K_END}, {"Delete", "\x1b[3~", K_DEL},
        {"Page Down", "\x1b[6~", K_PGDN}, {"Page Up", "\x1b[5~", K_PGUP},
        {"Backspace", "\x7f", K_BACKSPACE}, {"Ctrl-H", "\x08", K_BACKSPACE},
        {"Ctrl-A", "\x01", K_HOME}, {"Ctrl-G", "\x07", K_END},
        {"Ctrl-Y", "\x19", K_CLEAR_FIELD}, {"Ctrl-D", "\x04", K_CLEAR_TO_END},
        {"Ctrl-U", "\x15", K_CLEAR_TO_START}, {"Ctrl-F", "\x06", K_WORD_RIGHT},
        {"Ctrl-R", "\x12", K_WORD_LEFT}, {"Ctrl-V", "\x16", K_DEL},
        {"Enter", "\r", K_ENTER}, {"line feed", "\n", K_LINEFEED}, {"Tab", "\t", 9},
        {"Esc", "\x1b", K_ESC}, {"letter", "q", 'q'},
    };
    for (const auto &c : cases) {
        Keys(c.bytes);
        EXPECT_EQ(GetKey(), c.key) << c.name;
    }
    // No starved read means each sequence decoded by itself without waiting on missing bytes.
    EXPECT_EQ(FakeConsoleStarved(), 0);
}

TEST_F(Keyboard, KeysWithoutACodeAreIgnoredAndInsertOnlyToggles)
{
    ASSERT_TRUE(InsertMode);
    Keys("\x1b[23~\x1b[24~\x1b[2~x");          // F11, F12, Insert, x
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_FALSE(InsertMode);
    Keys("\x1b[2~");
    // Insert alone gives no key to return, so a poll with 0 yields 0 rather than waiting.
    EXPECT_EQ(GetKeyEx(0), 0);
    EXPECT_TRUE(InsertMode);
}

TEST_F(Keyboard, PollingReturnsAtOnceEvenWhenOnlyAnUncodedKeyWaits)
{
    EXPECT_EQ(GetKeyEx(0), 0);
    Keys("\x1b[24~"); // F12: read and dropped, then nothing is left
    EXPECT_EQ(GetKeyEx(0), 0);
    EXPECT_EQ(FakeConsoleStarved(), 0);
}

TEST_F(Keyboard, TypedAheadKeysComeFirstAndUntranslated)
{
    Keys("k");
    // Typed-ahead keys are delivered ahead of the terminal's k and without the control-byte
    // translation.
    StuffKeys("\x1b\x8d\n\x01");
    EXPECT_EQ(GetKey(), K_ESC);
    EXPECT_EQ(GetKey(), K_RIGHT);
    EXPECT_EQ(GetKey(), K_LINEFEED);
    EXPECT_EQ(GetKey(), 1); // a typed-ahead 1 is not Ctrl-A's Home
    EXPECT_EQ(GetKey(), 'k');
    // Stuffing an empty string adds nothing to the ring.
    StuffKeys("");
    EXPECT_EQ(TypeAheadCount(), 0);
}

TEST_F(Keyboard, TheRingDropsKeysBeyondItsRoomWithABeep)
{
    std::string keys;
    // Queues twenty more keys than the ring can hold.
    for (int i = 0; i < TYPE_AHEAD_SIZE + 20; ++i)
        keys += char('A' + i % 26);
    StuffKeys(keys.c_str());
    EXPECT_EQ(TypeAheadCount(), TYPE_AHEAD_SIZE);
    // The whole overflowing call rings one bell, not one per dropped key.
    EXPECT_EQ(Bells(), 1);
    std::string got;
    for (int i = 0; i < TYPE_AHEAD_SIZE; ++i)
        got += char(GetKey());
    EXPECT_EQ(got, keys.substr(0, TYPE_AHEAD_SIZE)); // the pending keys are intact
    StuffKeys("Z");
    EXPECT_EQ(GetKey(), 'Z'); // and the ring goes on working after wrapping
}

std::string HandlerLog;

// Records the key and the position, which is -1 outside a field, then reads a key while the
// handler is still running.
int LoggingHandler(int key, int position)
{
    HandlerLog += "[" + std::to_string(key) + "@" + std::to_string(position);
    // While it runs, its own key goes past it to its own reader.
    int inner = GetKey();
    HandlerLog += " read " + std::to_string(inner) + "]";
    return 0;
}

int SecondHandler(int key, int)
{
    HandlerLog += "<second " + std::to_string(key) + ">";
    return 0;
}

int SelfRemovingHandler(int key, int)
{
    HandlerLog += "<removed>";
    RemoveHotKey(key);
    return 0;
}

TEST_F(Keyboard, HotKeysConsumeTheirKeyAndAreNotReentered)
{
    HandlerLog.clear();
    // The second F1 (code 145) arrives while the handler is running, so it goes to the handler's
    // own GetKey instead of re-entering the handler.
    ASSERT_NE(AddHotKey(K_F1, LoggingHandler), nullptr);
    Keys("\x1bOP\x1bOPz");
    EXPECT_EQ(GetKey(), 'z');
    EXPECT_EQ(HandlerLog, "[145@-1 read 145]");
}

TEST_F(Keyboard, ABusyHotKeyPassesItsKeyToTheNextRegistration)
{
    HandlerLog.clear();
    AddHotKey(K_F1, LoggingHandler);
    AddHotKey(K_F1, SecondHandler);
    // With the first handler busy, the second F1 goes to the next registration, and the first
    // handler's inner read gets z (122).
    Keys("\x1bOP\x1bOPzy");
    EXPECT_EQ(GetKey(), 'y');
    EXPECT_EQ(HandlerLog, "[145@-1<second 145> read 122]");
}

TEST_F(Keyboard, RemoveHotKeyTakesTheNewestRegistration)
{
    HandlerLog.clear();
    AddHotKey(K_F2, SecondHandler);
    AddHotKey(K_F2, LoggingHandler);
    // Removes the newest registration, LoggingHandler, so the F2 below reaches SecondHandler.
    RemoveHotKey(K_F2);
    RemoveHotKey(K_F3); // none: nothing happens
    StuffKeys("\x92" "a");
    EXPECT_EQ(GetKey(), 'a');
    EXPECT_EQ(HandlerLog, "<second 146>");
    RemoveHotKey(K_F2);
    StuffKeys("\x92");
    // With no registration left, F2 reaches the caller as its own code.
    EXPECT_EQ(GetKey(), K_F2);
}

TEST_F(Keyboard, AHandlerMayRemoveItself)
{
    HandlerLog.clear();
    AddHotKey(K_F4, SelfRemovingHandler);
    // The first F4 makes the handler remove itself, so the second F4 is returned to the reader.
    StuffKeys("\x94\x94");
    EXPECT_EQ(GetKey(), K_F4);
    EXPECT_EQ(HandlerLog, "<removed>");
}

} // namespace
