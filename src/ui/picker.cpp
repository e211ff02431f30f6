/*
 * Keeps the file picker's entries in one module-wide list and runs the picker dialog over it.
 * PickFile lists the working directory with ListFiles, draws the first page and hands control to
 * WalkList. WalkList edits the name field with EditLine and turns each key that ends the edit into
 * a choice, a cancel, a change of directory or a cursor move. A change of directory frees the list
 * and starts again in the new directory. The cursor is a page, column and row; RawIndex and
 * CursorAt convert it to and from a list index, and PickCursorIndex keeps it on an existing entry.
 */
#include "ui/picker.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "ui/fields.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

// Rebuilt by ListFiles for each directory and emptied by FreePickList, so an index into it is good
// only until the next listing.
std::vector<PickEntry> PickList;
// Keeps the value PickFile last set after that call returns.
bool DirectoriesAllowed = true;

// Only ASCII a to z change; every other byte passes through as it is.
std::string UpperCase(const char *name)
{
    std::string upper = name;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper;
}

// The name as the picker shows it: a name longer than the field ends in "~" at its last cell.
void SetShownName(PickEntry &entry)
{
    // Zeroing all ten bytes keeps the shown name terminated, because at most PICK_FIELD_WIDTH
    // bytes are copied in.
    std::memset(entry.name, 0, sizeof entry.name);
    if (entry.base.size() <= size_t(PICK_FIELD_WIDTH)) {
        std::memcpy(entry.name, entry.base.data(), entry.base.size());
    } else {
        // A base of LONGFILENAME shows as LONGFIL~: seven bytes and the mark fill the eight cells.
        std::memcpy(entry.name, entry.base.data(), PICK_FIELD_WIDTH - 1);
        entry.name[PICK_FIELD_WIDTH - 1] = '~';
    }
}

// Entries fill a page column by column, twelve rows to a column, with columns ten cells apart
// starting at cell 2. Index 30 is column 2, row 6, which is screen row 20, column 22.
int ScreenRowOf(int index) { return PICK_TOP_ROW + index % PICK_COLUMN_ROWS; }
int ScreenColOf(int index) { return 2 + 10 * (index % PICK_PAGE_SIZE / PICK_COLUMN_ROWS); }

// The inverse of RawIndex: index 100 gives page 1, column 0, row 4.
PickCursor CursorAt(int index)
{
    PickCursor c;
    c.page = index / PICK_PAGE_SIZE;
    c.column = index % PICK_PAGE_SIZE / PICK_COLUMN_ROWS;
    c.row = index % PICK_COLUMN_ROWS;
    return c;
}

int RawIndex(const PickCursor &c)
{
    return c.page * PICK_PAGE_SIZE + c.column * PICK_COLUMN_ROWS + c.row;
}

void ClearListArea()
{
    ClearToEos(PICK_TOP_ROW, 1);
}

void CopyResult(const std::string &name, char *result, size_t resultSize)
{
    // With no room nothing is written; otherwise a name that is too long is cut to resultSize - 1
    // bytes and terminated.
    if (resultSize == 0)
        return;
    size_t length = std::min(name.size(), resultSize - 1);
    std::memcpy(result, name.data(), length);
    result[length] = '\0';
}

const char PICK_ALLOWED[] = "A-Z0-9";
const char PICK_TERMINATORS[] = {K_ENTER, K_ESC, char(K_RIGHT), char(K_LEFT), char(K_UP),
                                 char(K_DOWN), char(K_PGDN), char(K_PGUP), char(K_HOME),
                                 char(K_END), 0};

enum PickOutcome { PICK_CHOSEN, PICK_CANCELLED, PICK_RELIST };

// One listing of the working directory, walked until a choice, Esc or a change of directory.
PickOutcome WalkList(int row, int col, char *result, size_t resultSize)
{
    // A fresh cursor for each listing, so entering a directory starts on its first entry.
    PickCursor cursor;
    for (;;) {
        int count = PickEntryCount();
        int index = PickCursorIndex(cursor, count);
        const PickEntry *entry = index >= 0 ? &PickList[size_t(index)] : nullptr;
        // Colour 3 marks the entry under the cursor; the move step below draws it again in colour
        // 0.
        if (entry)
            ShowPickEntry(ScreenRowOf(index), ScreenColOf(index), *entry, 3);

        char field[PICK_FIELD_WIDTH + 1] = {};
        // Only a file fills the field with its shown name; on a directory the field starts empty.
        if (entry && entry->kind == PICK_FILE)
            std::memcpy(field, entry->name, PICK_FIELD_WIDTH);
        std::string proposed = field;
        int key = EditLine(field, row, col, PICK_FIELD_WIDTH, '.', PICK_ALLOWED, PICK_TERMINATORS,
                           EF_PRESET | EF_REPLACE | EF_UPPER);

        if (key == K_ESC)
            return PICK_CANCELLED;
        if (key == K_ENTER) {
            // A typed name is the result unless it is the unchanged preset of the file under the
            // cursor. A name typed while a directory is under the cursor is taken too.
            if (field[0] && !(entry && entry->kind == PICK_FILE && proposed == field)) {
                CopyResult(field, result, resultSize);
                return PICK_CHOSEN;
            }
            if (entry && entry->kind == PICK_FILE) {
                // The proposed name, or a long name shown cut: the whole name is the result.
                CopyResult(entry->base, result, resultSize);
                return PICK_CHOSEN;
            }
            // Enter on a directory, the parent included, changes the working directory and asks
            // PickFile for a new listing.
            if (entry) {
                ChangeDirectory(entry->onDisk.c_str());
                return PICK_RELIST;
            }
            Beep();
            continue;
        }

        PickCursor moved = MovePickCursor(cursor, key, count);
        // A new page is drawn whole in colour 0, which also removes the old highlight; on the same
        // page only the old entry is drawn plain.
        if (moved.page != cursor.page)
            ShowPickPage(moved.page);
        else if (entry)
            ShowPickEntry(ScreenRowOf(index), ScreenColOf(index), *entry, 0);
        cursor = moved;
    }
}

} // namespace

void SetPickDirectoriesAllowed(bool allowed)
{
    DirectoriesAllowed = allowed;
}

void FreePickList()
{
    PickList.clear();
    PickList.shrink_to_fit();
}

int PickEntryCount()
{
    return int(PickList.size());
}

const PickEntry &PickEntryAt(int index)
{
    return PickList[size_t(index)];
}

void AddPickEntry(const char *name, int kind)
{
    if (kind != PICK_FILE && !DirectoriesAllowed)
        return;
    if (std::strcmp(name, ".") == 0)
        return;
    PickEntry entry{};
    entry.kind = uint8_t(kind);
    entry.onDisk = name;
    entry.base = UpperCase(name);
    // Only a file loses its extension, cut at the last dot: REPORT.OLD.TLK becomes REPORT.OLD.
    // Directory names keep every dot.
    if (kind == PICK_FILE) {
        size_t dot = entry.base.rfind('.');
        if (dot != std::string::npos)
            entry.base.resize(dot);
    }
    SetShownName(entry);
    PickList.push_back(std::move(entry));
}

void ListFiles(const char *pattern)
{
    FreePickList();
    std::vector<DirEntry> names;
    ListDirectory(".", names);
    // A directory that may be entered but not read (or was removed) still offers the way up.
    if (std::none_of(names.begin(), names.end(), [](const DirEntry &e) { return e.name == ".."; }))
        names.push_back({"..", true});
    for (const DirEntry &e : names) {
        // Hidden names (and the temporary files of a save in progress) stay hidden; the
        // parent directory stays reachable.
        if (e.name[0] == '.' && e.name != "..")
            continue;
        // Directories are listed whatever the pattern. A file is tested by its upper-case name
        // with the extension, so a lower-case letter in the pattern matches nothing.
        if (e.isDirectory)
            AddPickEntry(e.name.c_str(), PICK_DIRECTORY);
        else if (MatchPattern(pattern, UpperCase(e.name.c_str()).c_str()))
            AddPickEntry(e.name.c_str(), PICK_FILE);
    }
    // When two cut names show alike, such as LONGFIL~, the whole name breaks the tie; stable_sort
    // keeps the directory's order for entries equal in both.
    std::stable_sort(PickList.begin(), PickList.end(), [](const PickEntry &a, const PickEntry &b) {
        int order = std::strcmp(a.name, b.name);
        return order != 0 ? order < 0 : a.base < b.base;
    });
}

void ShowPickEntry(int row, int col, const PickEntry &entry, int colour)
{
    if (entry.kind == PICK_FILE) {
        PutText(entry.name, row, col, PICK_FIELD_WIDTH, ' ', colour);
        return;
    }
    // A directory's brackets go at col - 1 and col + 8. Columns are ten cells apart, so the next
    // column's bracket starts at col + 9 and neighbours never overlap.
    int attr = colour | ATTR_HIGHLIGHT;
    const char *shown = entry.onDisk == ".." ? " parent " : entry.name;
    PutText("[", row, col - 1, 1, ' ', attr);
    PutText(shown, row, col, PICK_FIELD_WIDTH, ' ', attr);
    PutText("]", row, col + PICK_FIELD_WIDTH, 1, ' ', attr);
}

int ShowPickPage(int page)
{
    int first = page * PICK_PAGE_SIZE;
    if (page < 0 || first >= PickEntryCount())
        return 0;
    ClearListArea();
    int last = std::min(PickEntryCount(), first + PICK_PAGE_SIZE);
    for (int i = first; i < last; i++)
        ShowPickEntry(ScreenRowOf(i), ScreenColOf(i), PickList[size_t(i)], 0);
    return 1;
}

int PickCursorIndex(PickCursor &cursor, int count)
{
    if (count <= 0) {
        cursor = PickCursor{};
        return -1;
    }
    int index = RawIndex(cursor);
    // With 100 entries, a cursor on page 1, column 3, row 0 points at 132; it is pulled back to
    // entry 99, which is page 1, column 0, row 3.
    if (index >= count) {
        index = count - 1;
        cursor = CursorAt(index);
    }
    return index;
}

PickCursor MovePickCursor(PickCursor c, int key, int count)
{
    int pageStart = c.page * PICK_PAGE_SIZE;
    switch (key) {
    case K_DOWN:
        if (c.row < PICK_COLUMN_ROWS - 1)
            c.row++;
        break;
    case K_UP:
        if (c.row > 0)
            c.row--;
        break;
    case K_RIGHT:
        // Right moves only when the next column holds an entry. From the last column it goes to
        // the next page in the same column and row, and the clamp at the end moves it onto the
        // last entry: with 100 entries, page 0, column 7, row 5 ends on entry 99.
        if (pageStart + (c.column + 1) * PICK_COLUMN_ROWS < count) {
            if (c.column < PICK_PAGE_COLUMNS - 1)
                c.column++;
            else
                c.page++; // column and row kept
        }
        break;
    // From column 0, Left goes to the same cell on the previous page; on page 0 it does nothing.
    case K_LEFT:
        if (c.column > 0)
            c.column--;
        else if (c.page > 0)
            c.page--;
        break;
    case K_PGDN:
        if (pageStart + PICK_PAGE_SIZE < count) {
            c.page++;
            c.column = c.row = 0;
        } else {
            c.column = PICK_PAGE_COLUMNS - 1;
            c.row = PICK_COLUMN_ROWS - 1;
        }
        break;
    case K_PGUP:
        if (c.page > 0) {
            c.page--;
            c.column = PICK_PAGE_COLUMNS - 1;
            c.row = PICK_COLUMN_ROWS - 1;
        } else {
            c.column = c.row = 0;
        }
        break;
    case K_HOME:
        c.column = c.row = 0;
        break;
    case K_END:
        c.column = PICK_PAGE_COLUMNS - 1;
        c.row = PICK_COLUMN_ROWS - 1;
        break;
    default:
        break;
    }
    // Every case passes through this clamp, so the returned cursor names an existing entry, or is
    // all zero when count is 0.
    PickCursorIndex(c, count);
    return c;
}

int PickFile(int row, int col, const char *pattern, char *result, size_t resultSize,
             int dirsAllowed)
{
    SetPickDirectoriesAllowed(dirsAllowed != 0);
    for (;;) {
        ListFiles(pattern);
        // An empty listing still clears what the last directory showed.
        if (!ShowPickPage(0))
            ClearListArea();
        PickOutcome outcome = WalkList(row, col, result, resultSize);
        // The list is freed after every walk; on a choice WalkList has already written the result.
        FreePickList();
        if (outcome == PICK_RELIST)
            continue;
        ClearListArea();
        return outcome == PICK_CHOSEN ? 1 : 0;
    }
}
