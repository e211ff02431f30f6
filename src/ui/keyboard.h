// Keyboard input: one 8-bit key code per keystroke, keys typed ahead by the program served
// before the keyboard's, and hot keys whose handlers run wherever keys are read.
#pragma once
#include <cstdint>

// Key codes. Printable characters, Enter (13), line feed (10), Esc (27), Tab (9) and DEL (127)
// are their own codes.
constexpr int K_ENTER = 13;
constexpr int K_LINEFEED = 10;
constexpr int K_ESC = 27;
constexpr int K_DOWN = 0x8A;
constexpr int K_UP = 0x8B;
constexpr int K_LEFT = 0x8C;
constexpr int K_RIGHT = 0x8D;
constexpr int K_F1 = 0x91;
constexpr int K_F2 = 0x92;
constexpr int K_F3 = 0x93;
constexpr int K_F4 = 0x94;
constexpr int K_F5 = 0x95;
constexpr int K_F6 = 0x96;
constexpr int K_F7 = 0x97;
constexpr int K_F8 = 0x98;
constexpr int K_F9 = 0x99;
constexpr int K_F10 = 0x9A;
constexpr int K_HOME = 0xB1;
constexpr int K_END = 0xB2;
constexpr int K_CLEAR_FIELD = 0xB3;
constexpr int K_CLEAR_TO_END = 0xB4;
constexpr int K_CLEAR_TO_START = 0xB5;
constexpr int K_WORD_RIGHT = 0xB6;
constexpr int K_WORD_LEFT = 0xB7;
constexpr int K_DEL = 0xB8;
constexpr int K_BACKSPACE = 0xB9;
constexpr int K_PGDN = 0xBA;
constexpr int K_PGUP = 0xBB;
constexpr int K_INSERT = 0xFF; // consumed inside ReadKey, never returned

constexpr int TYPE_AHEAD_SIZE = 100;

// On at start; toggled by Insert. The field editor inserts when on and overwrites when off.
extern bool InsertMode;

// A hot-key handler gets the key and the cursor's position in the field being edited (-1
// outside the field editor). Its result is ignored.
using HotKeyHandler = int (*)(int key, int position);
struct HotKey;

// A key code, or 0 when mode is 0 or more and no key is waiting; mode -1 waits.
int ReadKey(int mode);
// As ReadKey, with typed-ahead keys first and hot keys applied.
int GetKeyEx(int mode);
// Waits for a key that no hot key consumes.
int GetKey();
// Types the bytes of a zero-terminated string ahead. Keys beyond the ring's room are dropped
// with a beep.
void StuffKeys(const char *keys);

// Binds a handler to a key (the newest registration last); nullptr when out of memory.
HotKey *AddHotKey(int key, HotKeyHandler handler);
// Removes the most recent registration for the key; nothing when there is none.
void RemoveHotKey(int key);

// For readers that serve hot keys themselves (the field editor): the next key from the
// type-ahead ring or ReadKey (mode), the free hot-key record for a key (nullptr when none),
// and running that record's handler with its busy flag set.
int NextKey(int mode);
HotKey *FindHotKey(int key);
void RunHotKey(HotKey *hotKey, int key, int position);

// Empties the type-ahead ring, frees the hot keys and turns InsertMode on.
void ResetKeyboard();
// Keys pending in the type-ahead ring.
int TypeAheadCount();
