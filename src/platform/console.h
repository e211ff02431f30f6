// The terminal the program runs in: taking it over and giving it back, buffered output of
// cells, colours and the cursor, and the PC-style key stream read from it.
//
// Output is gathered and sent with one write() by ConsoleFlush, which the key functions call
// before they wait. A fake console (ConsoleUseFake) stands in for the terminal in tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Whether the program can run full screen here; when not, *why says so in one line.
bool ConsoleUsable(const char **why);

// Takes over the terminal: raw input, alternate screen, cursor hidden, screen cleared in 0x17.
// Installs the handlers that give the terminal back on every way out. Returns false on failure.
bool ConsoleOpen();
// Gives the terminal back as it was. Safe to call more than once.
void ConsoleClose();

// --- Output (0-based positions; columns beyond the 80 visible ones are not sent) ---
void ConsoleMoveCursor(int row, int col);
void ConsoleSetColour(uint8_t attr);           // a console attribute, e.g. 0x17
void ConsoleWriteCells(const uint8_t *cp437, int count);
void ConsoleClearScreen();                      // blanks in the current colour
void ConsoleCursorVisible(bool visible);
void ConsoleBell();
// Bytes sent as they are (the terminal emulator's received text); the screen is repainted
// afterwards through RequestRepaint.
void ConsoleWriteRaw(const char *bytes, size_t count);
void ConsoleFlush();

// --- The key stream: characters as themselves, extended keys as 0 or 0xE0 and a scan code ---
bool ConsoleKeyWaiting();   // never waits
int ConsoleReadChar();      // waits for the next byte of the stream
int ConsoleInputFd();       // for poll() together with other descriptors
// How long a caller that polls ConsoleInputFd() should wait at most before calling
// ConsoleKeyWaiting() again: a lone Esc becomes a key only after a short pause. -1: no limit.
int ConsoleInputWaitMs();
// Called (on the main thread, from the key functions) after a resize or a resume, to repaint.
// Returns the handler it replaces, so that a screen of its own can put it back.
using RedrawHandlerFn = void (*)();
RedrawHandlerFn ConsoleSetRedrawHandler(RedrawHandlerFn handler);

// --- The fake console for tests ---
// Switches to the fake console: no terminal is touched; output is captured and keys are fed.
void ConsoleUseFake();
// Feeds terminal input bytes (as a terminal would send them: "\x1b[A" for Up).
void FakeConsoleFeed(std::string_view bytes);
// As a resize signal would: the redraw handler runs before the next key is read.
void FakeConsoleRedrawSignal();
// Everything flushed so far, and how many write() calls it took.
const std::string &FakeConsoleOutput();
int FakeConsoleWrites();
void FakeConsoleClearOutput();
// Reads that found no fed key left. Each such read returns Esc so that a test cannot hang.
int FakeConsoleStarved();
