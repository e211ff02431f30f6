/*
 * Draws text on a character console while keeping a shadow copy of every cell. Each write then
 * sends only the cells that change, and the whole screen can be drawn again from memory. Public
 * calls take 1-based rows and columns and clamp them to the screen; the shadow arrays, GotoRC and
 * WriteRun are 0-based. OpenWindow saves the cells under a rectangle in a WindowSave, linked in
 * opening order, and CloseWindow writes them back. SaveBaseScreen and RestoreBaseScreen keep a
 * second full copy. A repaint requested by RequestRepaint is carried out at the next PutText or
 * RestoreBaseScreen.
 */
#include "ui/screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/console.h"
#include "ui/keyboard.h"

// The shadow: the character and colour code of each cell, 0-based, as written to the console.
uint8_t ScreenChars[SCREEN_ROWS][SCREEN_COLS];
uint8_t ScreenAttrs[SCREEN_ROWS][SCREEN_COLS];
uint8_t BaseChars[SCREEN_ROWS][SCREEN_COLS];
uint8_t BaseAttrs[SCREEN_ROWS][SCREEN_COLS];
// While set, PutText and RestoreBaseScreen first draw the whole screen again from the shadow.
bool RepaintPending = false;

// Holds the cells a window covered when it opened, row by row, each row right - left + 1 cells
// wide.
struct WindowSave {
    WindowSave *next = nullptr;
    WindowSave *prev = nullptr;
    int top = 0, left = 0, bottom = 0, right = 0; // 0-based, inclusive
    uint8_t *chars = nullptr;
    uint8_t *attrs = nullptr;
};

namespace {

constexpr int MAX_TEXT = 132;
constexpr int FORMAT_BUFFER = 136;
// Equal cells between two changed stretches are rewritten rather than skipped when there are
// this many or fewer: one cursor move costs about as much.
constexpr int SHORT_GAP = 5;

const uint8_t CONSOLE_ATTRS[8] = {0x17, 0x71, 0x1E, 0x7E, 0x1C, 0x7C, 0x1C, 0x6C};

WindowSave *FirstWindow = nullptr;
WindowSave *LastWindow = nullptr;
// Where the next WriteRun starts, 0-based; WriteRun moves the console cursor here before each
// write.
int TrackedRow = 0, TrackedCol = 0;
bool CursorIsShown = false;
void (*LiveFieldRedraw)(void *) = nullptr;
void *LiveFieldContext = nullptr;

int ClampRow(int row) { return std::clamp(row, 1, SCREEN_ROWS); }
int ClampCol(int col) { return std::clamp(col, 1, SCREEN_COLS); }

void BlankShadow(uint8_t chars[SCREEN_ROWS][SCREEN_COLS], uint8_t attrs[SCREEN_ROWS][SCREEN_COLS])
{
    // A blank cell is a space with colour code 0; RepaintScreen skips such cells after clearing
    // the console.
    std::memset(chars, ' ', SCREEN_ROWS * SCREEN_COLS);
    std::memset(attrs, 0, SCREEN_ROWS * SCREEN_COLS);
}

void ClearConsole()
{
    GotoRC(0, 0);
    ResetAttr();
    ConsoleClearScreen();
}

// Writes shadow cells [col, end) of a row to the console, switching colour where it changes.
void WriteShadowStretch(int row, int col, int end)
{
    GotoRC(row, col);
    while (col < end) {
        int run = col;
        // Cells in colours 1, 1, 2 give two writes: two cells in colour 1, then one cell in colour
        // 2.
        while (run < end && ScreenAttrs[row][run] == ScreenAttrs[row][col])
            ++run;
        SetAttr(ScreenAttrs[row][col]);
        WriteRun(&ScreenChars[row][col], run - col);
        col = run;
    }
    ResetAttr();
}

// Works for the first, last or any middle window; where a neighbour is missing, the list end is
// updated instead.
void UnlinkWindow(WindowSave *w)
{
    (w->prev ? w->prev->next : FirstWindow) = w->next;
    (w->next ? w->next->prev : LastWindow) = w->prev;
}

void FreeWindow(WindowSave *w)
{
    delete[] w->chars;
    delete[] w->attrs;
    delete w;
}

void RepaintAfterSignal()
{
    RepaintPending = true;
    RepaintScreen();
    if (LiveFieldRedraw)
        LiveFieldRedraw(LiveFieldContext);
    ConsoleFlush();
}

} // namespace

uint8_t ConsoleAttrOf(int colourCode)
{
    return CONSOLE_ATTRS[colourCode & ATTR_COLOUR_MASK];
}

bool InitScreen()
{
    // Windows left from an earlier run are freed without writing their cells back, because both
    // shadows are blanked below.
    while (FirstWindow) {
        WindowSave *w = FirstWindow;
        UnlinkWindow(w);
        FreeWindow(w);
    }
    ResetKeyboard();
    SetLiveFieldRedraw(nullptr, nullptr);
    BlankShadow(ScreenChars, ScreenAttrs);
    BlankShadow(BaseChars, BaseAttrs);
    RepaintPending = false;
    // On failure the shadows are already blank and no redraw handler is set.
    if (!ConsoleOpen())
        return false;
    ConsoleSetRedrawHandler(RepaintAfterSignal);
    TrackedRow = TrackedCol = 0;
    CursorIsShown = true; // so that HideCursor really hides it
    HideCursor();
    ClearConsole();
    ConsoleFlush();
    return true;
}

void ShutdownScreen()
{
    // The handler is removed first, so no redraw reaches the console once it is closed.
    ConsoleSetRedrawHandler(nullptr);
    ConsoleClose();
    while (FirstWindow) {
        WindowSave *w = FirstWindow;
        UnlinkWindow(w);
        FreeWindow(w);
    }
    ResetKeyboard();
}

void PutText(const char *text, int row, int col, int width, int fill, int attr)
{
    // A pending repaint runs first, so the comparison below is made against what the console
    // shows.
    if (RepaintPending)
        RepaintScreen();
    int r = ClampRow(row) - 1;
    int c = ClampCol(col) - 1;

    // Text beyond MAX_TEXT bytes is cut, and a null text counts as empty.
    uint8_t work[MAX_TEXT + 1];
    int len = 0;
    while (len < MAX_TEXT && text && text[len])
        ++len;
    std::memcpy(work, text ? text : "", size_t(len));
    if (attr & PT_BEEP)
        Beep();
    if (attr & PT_UPPER)
        for (int i = 0; i < len; ++i)
            if (work[i] >= 'a' && work[i] <= 'z')
                work[i] = uint8_t(work[i] - 'a' + 'A');

    // A width of 0 or less takes the text's length. The width is capped at SCREEN_COLS, the size
    // of cells, and text longer than the width is cut.
    if (width <= 0)
        width = len;
    width = std::min(width, SCREEN_COLS);
    len = std::min(len, width);
    int before = 0;
    // Centring a 3-byte text in width 8 puts 2 fill bytes before it and 3 after; right alignment
    // puts 5 before it.
    if (attr & PT_CENTER)
        before = (width - len) / 2;
    else if (attr & PT_RIGHT)
        before = width - len;

    uint8_t cells[SCREEN_COLS];
    std::memset(cells, uint8_t(fill), size_t(width));
    std::memcpy(cells + before, work, size_t(len));
    // Cells past the right edge are dropped: from 0-based column c only SCREEN_COLS - c cells fit.
    width = std::min(width, SCREEN_COLS - c);

    // Only the colour bits of attr are stored in the shadow and compared with it.
    const uint8_t colour = uint8_t(attr & ATTR_COLOUR_MASK);
    uint8_t *shadowChars = &ScreenChars[r][c];
    uint8_t *shadowAttrs = &ScreenAttrs[r][c];
    auto differs = [&](int i) { return shadowChars[i] != cells[i] || shadowAttrs[i] != colour; };

    bool colourSelected = false;
    // With SHORT_GAP 5, if cells 0 to 2 change, 3 to 6 stay equal and 7 changes, cells 0 to 7 go
    // out in one write; six equal cells between them would give two writes. Equal cells after the
    // last change are never written.
    int i = 0;
    while (i < width) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        // A stretch of changed cells, taking in short runs of equal cells between stretches.
        int start = i, end = i;
        while (i < width) {
            if (differs(i)) {
                end = ++i;
                continue;
            }
            int gap = i;
            while (gap < width && !differs(gap))
                ++gap;
            if (gap >= width || gap - i > SHORT_GAP)
                break;
            i = gap;
        }
        i = end;
        std::memcpy(shadowChars + start, cells + start, size_t(end - start));
        std::memset(shadowAttrs + start, colour, size_t(end - start));
        GotoRC(r, c + start);
        // All cells of one call share a colour, so it is selected once and reset after the last
        // write.
        if (!colourSelected) {
            SetAttr(colour);
            colourSelected = true;
        }
        WriteRun(cells + start, end - start);
    }
    if (colourSelected)
        ResetAttr();
}

void PutTextF(const char *format, int row, int col, int width, int fill, int attr, ...)
{
    char text[FORMAT_BUFFER];
    va_list args;
    va_start(args, attr);
    // vsnprintf cuts the formatted text to 135 bytes, and PutText then keeps only 132.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PutText(text, row, col, width, fill, attr);
}

void ClearToEol(int row, int col)
{
    int c = ClampCol(col);
    // The width runs from the clamped column to the last one, so column 1 clears the whole row.
    PutText("", row, c, SCREEN_COLS - c + 1, ' ', ATTR_NORMAL);
}

void ClearToEos(int row, int col)
{
    int r = ClampRow(row);
    ClearToEol(r, col);
    for (int below = r + 1; below <= SCREEN_ROWS; ++below)
        ClearToEol(below, 1);
}

void RepaintScreen()
{
    // The console is cleared first, so only cells that are not blank need writing. Columns from
    // VISIBLE_COLS on are not drawn.
    ClearConsole();
    HideCursor();
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        int c = 0;
        while (c < VISIBLE_COLS) {
            if (ScreenChars[r][c] == ' ' && ScreenAttrs[r][c] == 0) {
                ++c;
                continue;
            }
            int end = c;
            while (end < VISIBLE_COLS && !(ScreenChars[r][end] == ' ' && ScreenAttrs[r][end] == 0))
                ++end;
            WriteShadowStretch(r, c, end);
            c = end;
        }
    }
    RepaintPending = false;
}

void RequestRepaint()
{
    // Only marks the screen; the repaint happens at the next PutText or RestoreBaseScreen.
    RepaintPending = true;
}

void SetLiveFieldRedraw(void (*redraw)(void *context), void *context)
{
    LiveFieldRedraw = redraw;
    // A null function drops the context as well.
    LiveFieldContext = redraw ? context : nullptr;
}

void SaveBaseScreen()
{
    std::memcpy(BaseChars, ScreenChars, sizeof BaseChars);
    std::memcpy(BaseAttrs, ScreenAttrs, sizeof BaseAttrs);
}

void RestoreBaseScreen()
{
    // After a repaint request the console may not match the shadow, so the base is copied whole
    // and everything is drawn again. Otherwise only the stretches that differ from the base are
    // written.
    if (RepaintPending) {
        std::memcpy(ScreenChars, BaseChars, sizeof ScreenChars);
        std::memcpy(ScreenAttrs, BaseAttrs, sizeof ScreenAttrs);
        RepaintScreen();
        return;
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        int c = 0;
        while (c < SCREEN_COLS) {
            auto differs = [&](int at) {
                return BaseChars[r][at] != ScreenChars[r][at] ||
                       BaseAttrs[r][at] != ScreenAttrs[r][at];
            };
            if (!differs(c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end < SCREEN_COLS && differs(end))
                ++end;
            std::memcpy(&ScreenChars[r][c], &BaseChars[r][c], size_t(end - c));
            std::memcpy(&ScreenAttrs[r][c], &BaseAttrs[r][c], size_t(end - c));
            WriteShadowStretch(r, c, end);
            c = end;
        }
    }
    ResetAttr();
}

WindowSave *OpenWindow(int top, int left, int bottom, int right, const char *title)
{
    // Corners are 1-based and inclusive. A bottom above the top, a right edge left of the left
    // edge, or a failed allocation gives nullptr, with nothing drawn or linked.
    int t = ClampRow(top) - 1, b = ClampRow(bottom) - 1;
    int l = ClampCol(left) - 1, r = ClampCol(right) - 1;
    if (b < t || r < l)
        return nullptr;
    auto *w = new (std::nothrow) WindowSave;
    if (!w)
        return nullptr;
    size_t cells = size_t(b - t + 1) * size_t(r - l + 1);
    w->chars = new (std::nothrow) uint8_t[cells];
    w->attrs = new (std::nothrow) uint8_t[cells];
    if (!w->chars || !w->attrs) {
        FreeWindow(w);
        return nullptr;
    }
    w->top = t;
    w->left = l;
    w->bottom = b;
    w->right = r;
    size_t width = size_t(r - l + 1);
    // The cells are saved before the border is drawn over them, so CloseWindow puts back what was
    // there.
    for (int row = t; row <= b; ++row) {
        std::memcpy(w->chars + (row - t) * width, &ScreenChars[row][l], width);
        std::memcpy(w->attrs + (row - t) * width, &ScreenAttrs[row][l], width);
    }
    w->prev = LastWindow;
    (LastWindow ? LastWindow->next : FirstWindow) = w;
    LastWindow = w;

    DrawBox(t + 1, l + 1, b + 1, r + 1, true);
    if (title && *title) {
        int len = int(std::strlen(title));
        // Centres the title on the top edge: with left 1, right 20 and a 5-byte title, it starts
        // at column 8.
        PutText(title, t + 1, (l + r + 2 - len + 1) / 2, 0, ' ', ATTR_REVERSE);
    }
    return w;
}

void CloseWindow(WindowSave **window)
{
    if (!window || !*window)
        return;
    // The caller's pointer is cleared first, so a second CloseWindow on it does nothing.
    WindowSave *w = *window;
    *window = nullptr;
    UnlinkWindow(w);
    int width = w->right - w->left + 1;
    for (int row = w->top; row <= w->bottom; ++row) {
        const uint8_t *savedChars = w->chars + (row - w->top) * width;
        const uint8_t *savedAttrs = w->attrs + (row - w->top) * width;
        int i = 0;
        while (i < width) {
            int col = w->left + i;
            // Only cells that differ from the saved ones start a write. A write then runs on while
            // the saved colour stays the same, taking in any equal cells within it.
            if (savedChars[i] == ScreenChars[row][col] && savedAttrs[i] == ScreenAttrs[row][col]) {
                ++i;
                continue;
            }
            // Restore while the saved colour stays the same.
            int end = i;
            while (end < width && savedAttrs[end] == savedAttrs[i])
                ++end;
            std::memcpy(&ScreenChars[row][col], savedChars + i, size_t(end - i));
            std::memcpy(&ScreenAttrs[row][col], savedAttrs + i, size_t(end - i));
            GotoRC(row, col);
            SetAttr(savedAttrs[i]);
            WriteRun(savedChars + i, end - i);
            ResetAttr();
            i = end;
        }
    }
    FreeWindow(w);
}

void DrawBox(int top, int left, int bottom, int right, bool border)
{
    top = ClampRow(top);
    bottom = ClampRow(bottom);
    left = ClampCol(left);
    right = ClampCol(right);
    if (!border) {
        for (int row = top; row <= bottom; ++row)
            PutText("", row, left, right - left + 1, ' ', ATTR_NORMAL);
        return;
    }
    int inner = right - left;
    // Each edge row is one PutText of width right - left: the corner byte, then the fill byte
    // repeated, with the other corner at column right. With left 1 and right 10, columns 1 to 9
    // are written, then column 10.
    PutText("\xC9", top, left, inner, 0xCD, ATTR_NORMAL);
    PutText("\xBB", top, right, 1, ' ', ATTR_NORMAL);
    for (int row = top + 1; row < bottom; ++row) {
        // Side rows are filled with spaces, which blanks the inside of the box.
        PutText("\xBA", row, left, inner, ' ', ATTR_NORMAL);
        PutText("\xBA", row, right, 1, ' ', ATTR_NORMAL);
    }
    // A box one row high gets only its top edge.
    if (bottom > top) {
        PutText("\xC8", bottom, left, inner, 0xCD, ATTR_NORMAL);
        PutText("\xBC", bottom, right, 1, ' ', ATTR_NORMAL);
    }
}

void GotoRC(int row, int col)
{
    // Takes 0-based positions, unlike PutText; values outside the screen are clamped.
    TrackedRow = std::clamp(row, 0, SCREEN_ROWS - 1);
    TrackedCol = std::clamp(col, 0, SCREEN_COLS - 1);
    ConsoleMoveCursor(TrackedRow, TrackedCol);
}

void SetAttr(int colourCode)
{
    ConsoleSetColour(ConsoleAttrOf(colourCode));
}

void ResetAttr()
{
    ConsoleSetColour(ConsoleAttrOf(ATTR_NORMAL));
}

void WriteRun(const uint8_t *chars, int count)
{
    if (count <= 0)
        return;
    // The console cursor is moved to the tracked place before each write, so console moves made
    // since then do not matter.
    ConsoleMoveCursor(TrackedRow, TrackedCol);
    ConsoleWriteCells(chars, count);
    TrackedCol += count;
    // Reaching VISIBLE_COLS wraps the tracked place to column 0 of the next row; on the last row
    // it stays on that row.
    if (TrackedCol >= VISIBLE_COLS) {
        TrackedCol = 0;
        TrackedRow = std::min(TrackedRow + 1, SCREEN_ROWS - 1);
    }
}

// The tracked 0-based place of the next write, kept by GotoRC and WriteRun rather than read from
// the console.
int CursorRow() { return TrackedRow; }
int CursorCol() { return TrackedCol; }

void ShowCursor()
{
    CursorIsShown = true;
    ConsoleCursorVisible(true);
}

void HideCursor()
{
    CursorIsShown = false;
    ConsoleCursorVisible(false);
}

bool CursorShown()
{
    return CursorIsShown;
}

void Beep()
{
    ConsoleBell();
}
