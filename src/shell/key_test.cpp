/*
 * Shows the code of each key read, one per row from 6 to 22 and then back to 6. The latest key is
 * repeated on row 25, and row 24 shows the insert mode whenever it changes. KeyName looks in its
 * table first, then quotes a printable character, then gives "space", and gives an empty string
 * for anything else.
 */
#include "shell/key_test.h"

#include <cstdio>

#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

constexpr int FIRST_LINE = 6;
constexpr int LAST_LINE = 22;

struct NamedKey {
    int key;
    const char *name;
};

const NamedKey KEY_NAMES[] = {
    {K_ENTER, "Enter"}, {K_LINEFEED, "line feed"}, {K_ESC, "Esc"}, {9, "Tab"}, {127, "DEL"},
    {K_DOWN, "K_DOWN"}, {K_UP, "K_UP"}, {K_LEFT, "K_LEFT"}, {K_RIGHT, "K_RIGHT"},
    {K_F1, "K_F1"}, {K_F2, "K_F2"}, {K_F3, "K_F3"}, {K_F4, "K_F4"}, {K_F5, "K_F5"},
    {K_F6, "K_F6"}, {K_F7, "K_F7"}, {K_F8, "K_F8"}, {K_F9, "K_F9"}, {K_F10, "K_F10"},
    {K_HOME, "K_HOME"}, {K_END, "K_END"}, {K_CLEAR_FIELD, "K_CLEAR_FIELD"},
    {K_CLEAR_TO_END, "K_CLEAR_TO_END"}, {K_CLEAR_TO_START, "K_CLEAR_TO_START"},
    {K_WORD_RIGHT, "K_WORD_RIGHT"}, {K_WORD_LEFT, "K_WORD_LEFT"}, {K_DEL, "K_DEL"},
    {K_BACKSPACE, "K_BACKSPACE"}, {K_PGDN, "K_PGDN"}, {K_PGUP, "K_PGUP"},
};

} // namespace

const char *KeyName(int key)
{
    for (const auto &k : KEY_NAMES)
        if (k.key == key)
            return k.name;
    if (key > ' ' && key < 127) {
        // One buffer serves every call, so a quoted name stays valid only until KeyName is called
        // again.
        static char quoted[4];
        std::snprintf(quoted, sizeof quoted, "'%c'", key);
        return quoted;
    }
    return key == ' ' ? "space" : "";
}

void RunKeyTest()
{
    PutText("VARNSW KEY TEST", 1, 1, 79, ' ', PT_CENTER | ATTR_HIGHLIGHT);
    PutText("Press keys to see the code each one gives. Insert toggles the insert mode.", 3, 1,
            0, ' ', ATTR_NORMAL);
    PutText("Press Esc twice to leave.", 4, 1, 0, ' ', ATTR_NORMAL);
    int line = FIRST_LINE;
    int previous = 0;
    // Taken from the current mode, so row 24 stays empty until Insert is first pressed.
    bool insertMode = InsertMode;
    for (;;) {
        int key = GetKey();
        if (InsertMode != insertMode) {
            insertMode = InsertMode;
            PutText(insertMode ? "Insert mode: ON " : "Insert mode: OFF", 24, 1, 0, ' ',
                    ATTR_HIGHLIGHT);
        }
        PutTextF("Key 0x%02X %s", line, 1, 40, ' ', ATTR_NORMAL, key, KeyName(key));
        // Blanks the row the next key will use, so after wrapping the empty row marks where the
        // list ends; after row 22 that row is 6.
        PutText("", line == LAST_LINE ? FIRST_LINE : line + 1, 1, 40, ' ', ATTR_NORMAL);
        PutTextF("Last key: 0x%02X %-16s", 25, 1, 0, ' ', ATTR_REVERSE, key, KeyName(key));
        line = line == LAST_LINE ? FIRST_LINE : line + 1;
        // previous is the key just before this one, so Esc, a, Esc does not leave.
        if (key == K_ESC && previous == K_ESC)
            return;
        previous = key;
    }
}
