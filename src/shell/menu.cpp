/*
 * Draws a menu bar with pull-down lists below it and turns keys into a menu code. RunMenu splits
 * the nullptr-separated table into titles and item lists and spaces them across 80 columns. It
 * then alternates between MenuBar, which picks a title, and PullDown, which picks an item. A
 * linked PullDown answers Left and Right by pushing keys ahead, which close it and make MenuBar
 * step and return the neighbouring menu negated, so its list opens next.
 */
#include "shell/menu.h"

#include <algorithm>
#include <cstring>

#include "ui/keyboard.h"
#include "ui/screen.h"

const char *const MenuTable[] = {
    "oNline", "Edit port parameters", "edit Allowed master list", "edit Mapper", nullptr,
    "oFfline", "Read from disk to memory", "Write from memory to disk",
    "Edit configuration in memory", "edit Allowed master list", "edit Mapper",
    "Send memory to module", "Fetch memory from module", "Print configuration in memory",
    "Delete configuration file", "Quit offline functions", nullptr,
    "Utility", "View registers", "view module Revision", "view Statistics", "Terminal emulator",
    "downLoad firmware to module", "Write setup to EEPROM", nullptr,
    "Setup", "Serial communications", "Terminal emulator", "Register viewer", "Load from file",
    nullptr,
    "Quit", nullptr,
    nullptr,
};

namespace {

constexpr int MAX_MENUS = 16;
constexpr int SCREEN_WIDTH = 80;
constexpr int HIGHLIGHT = ATTR_HIGHLIGHT;

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

int UpperKey(int key)
{
    return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

// The letter that chooses an entry: its first upper-case letter.
int ChoosingLetter(const char *text)
{
    for (const char *p = text; *p; ++p)
        if (IsUpper(*p))
            return *p;
    return -1;
}

// Gives the 1-based number of the first entry whose choosing letter matches the key in either
// case, or 0 for no match; where two entries share a letter, the earlier one wins.
int IndexOfLetter(const char *const *entries, int count, int key)
{
    key = UpperKey(key);
    for (int i = 0; i < count; ++i)
        if (ChoosingLetter(entries[i]) == key)
            return i + 1;
    return 0;
}

int CountEntries(const char *const *entries)
{
    int n = 0;
    while (entries[n])
        ++n;
    return n;
}

// Draws a text of the given width with its upper-case letters in the highlight colour.
void DrawEntry(const char *text, int row, int col, int width, int colour)
{
    PutText(text, row, col, width, ' ', colour);
    int len = int(std::strlen(text));
    // With width 0 the whole text counts. Every upper-case letter is highlighted, not only the
    // choosing one.
    if (width <= 0)
        width = len;
    for (int i = 0; i < len && i < width; ++i)
        if (IsUpper(text[i])) {
            char letter[2] = {text[i], 0};
            PutText(letter, row, col + i, 1, ' ', colour | HIGHLIGHT);
        }
}

// Moves the selection (1 to count) one step, without wrapping round, and redraws the entry it
// leaves and the one it reaches.
template <typename Draw>
void StepSelection(int &current, int step, int count, Draw draw)
{
    int next = current + step;
    if (next < 1 || next > count)
        return;
    draw(current, false);
    current = next;
    draw(current, true);
}

} // namespace

int MenuBar(const char *const *titles, int row, int index)
{
    int n = CountEntries(titles);
    if (n == 0)
        return 0;
    int total = 0;
    for (int i = 0; i < n; ++i)
        total += int(std::strlen(titles[i]));
    // The first title starts at column 1 and the last ends near column 80. For MenuTable the
    // titles take 29 characters, so gap = (80 - 29) / 4 = 12 and the titles start at columns 1,
    // 19, 38, 57 and 74.
    int gap = n > 1 ? (SCREEN_WIDTH - total) / (n - 1) : 0;
    int columns[MAX_MENUS];
    columns[0] = 1;
    for (int i = 1; i < n && i < MAX_MENUS; ++i)
        columns[i] = columns[i - 1] + int(std::strlen(titles[i - 1])) + gap;
    n = std::min(n, MAX_MENUS);

    auto drawTitle = [&](int i, bool current) {
        DrawEntry(titles[i - 1], row, columns[i - 1], 0, current ? ATTR_NORMAL : ATTR_REVERSE);
    };
    auto drawOpen = [&](int i) {
        PutText(titles[i - 1], row, columns[i - 1], 0, ' ', ATTR_HIGHLIGHT);
    };

    int current = std::clamp(index, 1, n);
    PutText("", row, 1, SCREEN_WIDTH, ' ', ATTR_REVERSE);
    for (int i = 1; i <= n; ++i)
        drawTitle(i, i == current);

    for (;;) {
        int key = GetKey();
        if (key == K_LEFT || key == K_RIGHT) {
            StepSelection(current, key == K_LEFT ? -1 : 1, n, drawTitle);
        } else if (key == K_ENTER || key == K_LINEFEED) {
            drawOpen(current);
            // Line feed returns the number negated, which RunMenu treats as a move to that menu
            // rather than a choice.
            return key == K_ENTER ? current : -current;
        } else if (key == K_ESC || key == K_F1) {
            return 0;
        } else if (int chosen = IndexOfLetter(titles, n, key)) {
            drawTitle(current, false);
            drawOpen(chosen);
            return chosen;
        } else {
            Beep();
        }
    }
}

int PullDown(const char *const *items, int row, int col, int index, bool linked)
{
    int k = CountEntries(items);
    if (k == 0)
        return 0;
    int w = 0;
    for (int i = 0; i < k; ++i)
        w = std::max(w, int(std::strlen(items[i])));
    // A list that would pass column 80 is shifted so its frame ends there: col 66 with items 20
    // wide becomes col 58.
    if (col + w + 2 > SCREEN_WIDTH)
        col = SCREEN_WIDTH - 2 - w;

    WindowSave *window = OpenWindow(row, col, row + k + 1, col + w + 2, "");
    auto drawItem = [&](int j, bool selected) {
        DrawEntry(items[j - 1], row + j, col + 1, w + 1, selected ? ATTR_REVERSE : ATTR_NORMAL);
    };
    int selected = std::clamp(index, 1, k);
    for (int j = 1; j <= k; ++j)
        drawItem(j, j == selected);

    for (;;) {
        int key = GetKey();
        if (key == K_DOWN || key == K_UP) {
            StepSelection(selected, key == K_UP ? -1 : 1, k, drawItem);
        } else if (key == K_ENTER) {
            CloseWindow(&window);
            return selected;
        } else if (key == K_ESC || key == K_F1) {
            CloseWindow(&window);
            return 0;
        } else if (linked && key == K_LEFT) {
            // Pushes Esc, Left and line feed. The next read closes this list, then MenuBar steps
            // left and returns that menu negated.
            StuffKeys("\x1b\x8c\n");
        } else if (linked && key == K_RIGHT) {
            StuffKeys("\x1b\x8d\n");
        } else if (int chosen = IndexOfLetter(items, k, key)) {
            CloseWindow(&window);
            return chosen;
        } else {
            Beep();
        }
    }
}

int RunMenu(const char *const *table, int row, int code)
{
    const char *titles[MAX_MENUS + 1];
    const char *const *itemLists[MAX_MENUS];
    int pullDownColumns[MAX_MENUS];
    int n = 0, total = 0;
    // Each pass records a title and the entry after it as its items, then skips to the nullptr
    // ending that menu. The for step moves past it, and the table's second nullptr stops the loop.
    for (const char *const *p = table; *p && n < MAX_MENUS; ++p) {
        titles[n] = *p;
        itemLists[n] = p + 1;
        total += int(std::strlen(*p));
        while (*++p) {
        }
        ++n;
    }
    // MenuBar counts titles up to this nullptr, so titles needs room for one pointer beyond
    // MAX_MENUS.
    titles[n] = nullptr;
    if (n == 0)
        return 0;
    // For MenuTable, gap = (80 - 29) / 5 = 10 puts the pull-downs at columns 1, 17, 34, 51 and 66.
    int gap = (SCREEN_WIDTH - total) / n;
    pullDownColumns[0] = 1;
    for (int i = 1; i < n; ++i)
        pullDownColumns[i] = pullDownColumns[i - 1] + int(std::strlen(titles[i - 1])) + gap;

    // Code 102 highlights menu 1 and pre-selects item 2. The same item number is offered to every
    // pull-down opened in this call, and PullDown clamps it to its list.
    int current = code / 100 > 0 ? code / 100 : 1;
    int item = code % 100 > 0 ? code % 100 : 1;
    auto openPullDown = [&](int m) {
        return PullDown(itemLists[m - 1], row + 1, pullDownColumns[m - 1], item, true);
    };
    for (;;) {
        int m = MenuBar(titles, row, current);
        if (m == 0)
            return 0;
        current = m > 0 ? m : -m;
        // A menu without items, such as Quit, is returned only when chosen by Enter or a letter.
        // Reached by a step from a pull-down, the bar is shown again.
        if (!*itemLists[current - 1]) {
            if (m > 0)
                return m * 100;
            continue;
        }
        // Esc in the pull-down gives 0 and goes back to the bar with the same menu highlighted.
        if (int chosen = openPullDown(current))
            return current * 100 + chosen;
    }
}
