// The screen: a shadow of every cell put on the terminal, text out through PutText writing only
// the cells that change, pop-up windows that save and restore what lies under them, the base
// screen restored after each command, and the cursor.
//
// Positions are 1-based (rows 1 to 25, columns 1 to 132, of which 1 to 80 are visible) and are
// clamped into range, except GotoRC, which is 0-based.
#pragma once
#include <cstdint>

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 132;
constexpr int VISIBLE_COLS = 80;

// Colour codes (bits 0 to 2 of an attribute word).
constexpr int ATTR_NORMAL = 0;    // light grey on blue
constexpr int ATTR_REVERSE = 1;   // blue on light grey
constexpr int ATTR_HIGHLIGHT = 2; // yellow on blue
constexpr int ATTR_ALERT = 4;     // light red on blue
constexpr int ATTR_COLOUR_MASK = 7;

// PutText attribute word flags.
constexpr int PT_CENTER = 0x20;
constexpr int PT_RIGHT = 0x40;
constexpr int PT_UPPER = 0x1000;
constexpr int PT_BEEP = 0x2000;

// What the program has put on screen: code page 437 characters and colour codes. A blank cell
// is a space in colour 0.
extern uint8_t ScreenChars[SCREEN_ROWS][SCREEN_COLS];
extern uint8_t ScreenAttrs[SCREEN_ROWS][SCREEN_COLS];
extern uint8_t BaseChars[SCREEN_ROWS][SCREEN_COLS];
extern uint8_t BaseAttrs[SCREEN_ROWS][SCREEN_COLS];

// Set when something wrote to the terminal behind the shadow's back.
extern bool RepaintPending;

// The console attribute each colour code selects.
uint8_t ConsoleAttrOf(int colourCode);

struct WindowSave;

// Takes over the terminal (or the fake console) and starts the screen, the window list, the
// key layer's type-ahead and hot keys, and InsertMode afresh. Returns false when the terminal
// cannot be taken over.
bool InitScreen();
// Gives the terminal back and frees every open window and hot key.
void ShutdownScreen();

void PutText(const char *text, int row, int col, int width, int fill, int attr);
void PutTextF(const char *format, int row, int col, int width, int fill, int attr, ...)
    __attribute__((format(printf, 1, 7)));
void ClearToEol(int row, int col);
void ClearToEos(int row, int col);

void RepaintScreen();
void RequestRepaint();
// What is on the terminal but not in the shadow (the line editor's field while it is edited)
// draws itself again through this hook after a repaint that the terminal forced (a resize, a
// resume after a stop). nullptr removes it.
void SetLiveFieldRedraw(void (*redraw)(void *context), void *context);
void SaveBaseScreen();
void RestoreBaseScreen();

// A double-line boxed pop-up with the title on its top border (none when empty); nullptr when
// it cannot be allocated. CloseWindow restores what lay under it and empties *window.
WindowSave *OpenWindow(int top, int left, int bottom, int right, const char *title);
void CloseWindow(WindowSave **window);
void DrawBox(int top, int left, int bottom, int right, bool border);

// Low-level output at the tracked cursor (0-based).
void GotoRC(int row, int col);
void SetAttr(int colourCode);
void ResetAttr();
void WriteRun(const uint8_t *chars, int count);
int CursorRow();
int CursorCol();

void ShowCursor();
void HideCursor();
bool CursorShown();
void Beep();
