// The menu bar and its pull-down lists.
#pragma once

// All menus in order: each is its title, its items, then nullptr; a second nullptr ends the
// table. An entry is chosen by its first upper-case letter.
extern const char *const MenuTable[];

// Shows the bar on the row and pull-downs below it; returns menu * 100 + item, menu * 100 for
// a menu without items, or 0 for Esc. code / 100 is the menu highlighted first and code % 100
// the item pre-selected in any pull-down opened (0 meaning the first).
int RunMenu(const char *const *table, int row, int code);
// titles ends with nullptr. Returns 0 for Esc, the menu number (from 1) for Enter or a letter,
// or minus the number for line feed. index (from 1) is the title highlighted first.
int MenuBar(const char *const *titles, int row, int index);
// items ends with nullptr. Returns the item number (from 1) or 0 for Esc. With linked set, Left
// and Right step to the neighbouring menu.
int PullDown(const char *const *items, int row, int col, int index, bool linked);
