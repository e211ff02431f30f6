// The file picker: a name field, and below it from row 14 a page of the matching files and the
// directories of the working directory, eight columns of twelve, walked with the cursor keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/pattern.h"

constexpr int PICK_NAME_SIZE = 9;     // bytes of a name kept for showing
constexpr int PICK_FIELD_WIDTH = 8;
constexpr int PICK_COLUMN_ROWS = 12;
constexpr int PICK_PAGE_COLUMNS = 8;
constexpr int PICK_PAGE_SIZE = PICK_COLUMN_ROWS * PICK_PAGE_COLUMNS;
constexpr int PICK_TOP_ROW = 14;
// Room for any name the system can hold, so a long name still opens the very file chosen.
constexpr size_t PICK_RESULT_SIZE = 256;

enum PickKind : uint8_t {
    PICK_FILE = 0,
    PICK_DIRECTORY = 1,
};

struct PickEntry {
    char name[PICK_NAME_SIZE + 1]; // as shown: upper case, without extension; a long name is
                                   // cut to the field and ends in "~"
    uint8_t kind;
    std::string base;              // the whole upper-case name without extension: the result
    std::string onDisk;            // the name as the system spells it (to enter a directory)
};

// Lets the user choose a name; 1 with the name (without extension, at most resultSize - 1
// bytes) in result, 0 for Esc. With dirsAllowed 0 only matching files are offered.
int PickFile(int row, int col, const char *pattern, char *result, size_t resultSize,
             int dirsAllowed);
template <size_t N>
int PickFile(int row, int col, const char *pattern, char (&result)[N], int dirsAllowed)
{
    return PickFile(row, col, pattern, result, N, dirsAllowed);
}

// The list: the files matching the pattern and the directories of the working directory
// (names starting with "." left out, ".." kept), sorted by name.
void ListFiles(const char *pattern);
void AddPickEntry(const char *name, int kind);
void FreePickList();
int PickEntryCount();
const PickEntry &PickEntryAt(int index);
// Whether AddPickEntry takes directories (set by PickFile for its run).
void SetPickDirectoriesAllowed(bool allowed);

void ShowPickEntry(int row, int col, const PickEntry &entry, int colour);
// Draws page `page` of the list; 0 (and nothing drawn) when the page would be empty.
int ShowPickPage(int page);

// The highlight: page, column 0 to 7, row 0 to 11.
struct PickCursor {
    int page = 0;
    int column = 0;
    int row = 0;
};
// Cuts the cursor to the last of `count` entries and returns its index (-1 for an empty list).
int PickCursorIndex(PickCursor &cursor, int count);
// The cursor after a key (K_UP, K_DOWN, K_LEFT, K_RIGHT, K_PGUP, K_PGDN, K_HOME, K_END).
PickCursor MovePickCursor(PickCursor cursor, int key, int count);
