/*
 * Tests the file picker on a fake console inside a scratch working directory. ListFiles builds the
 * entry list from a pattern, ShowPickPage draws one page of it, MovePickCursor moves a
 * page/column/row cursor, and PickFile runs the whole dialog on typed-ahead keys and returns the
 * chosen name. The list is module state, read through PickEntryCount and PickEntryAt and freed in
 * TearDown. SetPickDirectoriesAllowed decides whether ListFiles adds directory entries, and
 * PickFile takes the same choice as its last argument.
 */
#include "ui/picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/fake_console.h"

namespace {

// Runs the picker in a scratch directory and comes back to the test's directory afterwards.
class PickerTest : public FakeConsoleTest {
protected:
    void TearDown() override
    {
        // Frees the list before the console fixture tears down, so entries do not carry into the
        // next test.
        FreePickList();
        FakeConsoleTest::TearDown();
    }

    std::vector<std::string> ListedNames()
    {
        std::vector<std::string> names;
        for (int i = 0; i < PickEntryCount(); i++)
            names.push_back(PickEntryAt(i).name);
        return names;
    }

    // Types the keys ahead, runs PickFile at row 8 column 40, and returns the chosen name, or
    // "<esc>" when PickFile returns 0. When result is given, it receives that raw return value.
    std::string Pick(const char *keys, const char *pattern = "*.TLK", int dirsAllowed = 1,
                     int *result = nullptr)
    {
        StuffKeys(keys);
        char name[PICK_RESULT_SIZE] = {};
        int chosen = PickFile(8, 40, pattern, name, dirsAllowed);
        if (result)
            *result = chosen;
        return chosen ? name : "<esc>";
    }

    // Members initialise in declaration order, so dir binds to work's directory only after work
    // exists.
    ScratchWorkingDir work;
    const TempDir &dir = work.Dir();
};

TEST_F(PickerTest, ListsMatchingFilesWithoutExtensionSortedWithDirectories)
{
    // The expected lists show what ListFiles does with these names. ".HIDDEN.TLK" and "NOTES.TXT"
    // are left out. "c.tlk" is listed. Names are upper-cased with the extension dropped.
    for (const char *name : {"B.TLK", "A.TLK", "c.tlk", "NOTES.TXT", ".HIDDEN.TLK",
                             "my.plant.tlk", "plant_north_2024.tlk"})
        dir.Write(name, "");
    dir.MakeDir("SUB");
    dir.MakeDir("Archive");

    SetPickDirectoriesAllowed(true);
    ListFiles("*.TLK");
    // ".." comes first, then directories and files sorted together. "plant_north_2024" is shown as
    // seven characters plus "~", while the entry keeps the whole base name, and a directory keeps
    // its on-disk spelling.
    std::vector<std::string> expected = {"..", "A", "ARCHIVE", "B", "C", "MY.PLANT", "PLANT_N~", "SUB"};
    EXPECT_EQ(ListedNames(), expected);
    EXPECT_EQ(PickEntryAt(2).kind, PICK_DIRECTORY);
    EXPECT_EQ(PickEntryAt(2).onDisk, "Archive");
    EXPECT_EQ(PickEntryAt(6).base, "PLANT_NORTH_2024");

    SetPickDirectoriesAllowed(false);
    ListFiles("*.TLK");
    // With directories off, "..", ARCHIVE and SUB drop out.
    expected = {"A", "B", "C", "MY.PLANT", "PLANT_N~"};
    EXPECT_EQ(ListedNames(), expected);
}

TEST_F(PickerTest, PageShowsColumnsOfTwelveWithDirectoriesInBrackets)
{
    for (int i = 0; i < 30; i++)
        dir.Write("F" + std::to_string(100 + i) + ".TLK", "");
    dir.MakeDir("SUB");
    SetPickDirectoriesAllowed(true);
    ListFiles("*.TLK");
    // There are 32 entries (parent, 30 files, SUB), which fit on page 0, so asking for page 1
    // returns 0.
    ASSERT_EQ(ShowPickPage(0), 1);
    EXPECT_EQ(Row(14, 1, 10), "[ parent ]");
    EXPECT_EQ(ColourAt(14, 2), ATTR_HIGHLIGHT);
    EXPECT_EQ(Row(15, 2, 8), "F100    ");
    // Entry n sits in column n/12 and row n%12. Columns are 10 cells wide from column 1 and file
    // names start at a column's second cell. Entry 12, F111, is at column 1 row 0, and entry 31,
    // SUB, is at column 2 row 7, filling its cell with brackets.
    EXPECT_EQ(Row(14, 12, 8), "F111    "); // entry 12: column 1, row 0
    EXPECT_EQ(Row(21, 21, 10), "[SUB     ]"); // entry 31: column 2, row 7
    EXPECT_EQ(ShowPickPage(1), 0);
}

TEST_F(PickerTest, CursorKeysWalkColumnsAndPages)
{
    // Each case moves a {page, column, row} cursor with one key over count entries; a page holds 8
    // columns of 12 rows, 96 entries.
    struct Case {
        const char *what;
        PickCursor from;
        int key, count;
        PickCursor to;
    } cases[] = {
        {"end on 20 entries", {0, 0, 0}, K_END, 20, {0, 1, 7}},
        {"down stops at row 11", {0, 0, 11}, K_DOWN, 96, {0, 0, 11}},
        {"down cut to the last", {0, 1, 7}, K_DOWN, 20, {0, 1, 7}},
        {"up stops at row 0", {0, 3, 0}, K_UP, 96, {0, 3, 0}},
        {"right to the next column", {0, 0, 4}, K_RIGHT, 20, {0, 1, 4}},
        {"right cut to the last", {0, 0, 10}, K_RIGHT, 20, {0, 1, 7}},
        {"right with nothing beyond", {0, 1, 2}, K_RIGHT, 20, {0, 1, 2}},
        {"right from column 7", {0, 7, 5}, K_RIGHT, 200, {1, 7, 5}},
        {"right from column 7 cut", {0, 7, 5}, K_RIGHT, 100, {1, 0, 3}},
        {"left to the previous page", {1, 0, 5}, K_LEFT, 200, {0, 0, 5}},
        {"left on the first page", {0, 0, 5}, K_LEFT, 200, {0, 0, 5}},
        {"page down", {0, 3, 3}, K_PGDN, 200, {1, 0, 0}},
        {"page down on the last page", {2, 0, 0}, K_PGDN, 200, {2, 0, 7}},
        {"page up", {1, 2, 2}, K_PGUP, 200, {0, 7, 11}},
        {"page up on the first page", {0, 2, 2}, K_PGUP, 200, {0, 0, 0}},
        {"home", {1, 5, 5}, K_HOME, 200, {1, 0, 0}},
    };
    // Worked example: 20 entries end at index 19, which is column 1, row 7. Moving right from page
    // 0 column 7 row 5 over 100 entries would reach index 101, so the cursor is cut to index 99:
    // page 1, column 0, row 3.
    for (const Case &c : cases) {
        PickCursor to = MovePickCursor(c.from, c.key, c.count);
        EXPECT_EQ(to.page, c.to.page) << c.what;
        EXPECT_EQ(to.column, c.to.column) << c.what;
        EXPECT_EQ(to.row, c.to.row) << c.what;
    }
}

TEST_F(PickerTest, EnterTakesTheProposedNameAndTypingReplacesIt)
{
    dir.Write("B.TLK", "");
    dir.Write("a.tlk", "");
    // With nothing typed, Enter takes the first listed name, "A" from "a.tlk".
    EXPECT_EQ(Pick("\r", "*.TLK", 0), "A");
    EXPECT_EQ(Pick("X\r", "*.TLK", 0), "X");
    EXPECT_EQ(Pick("\x8a\r", "*.TLK", 0), "B"); // Down to B
    // The list was drawn from row 14; after the dialog closes, those cells are blank.
    EXPECT_EQ(Row(14, 1, 20), std::string(20, ' ')); // the list area is cleared
    int chosen = -1;
    EXPECT_EQ(Pick("\x1b", "*.TLK", 0, &chosen), "<esc>");
    EXPECT_EQ(chosen, 0);
}

TEST_F(PickerTest, ALongNameShownCutStillReturnsTheWholeName)
{
    dir.Write("plant_north_2024.tlk", "");
    // The page shows the name cut with "~", but the result is the whole base name.
    EXPECT_EQ(Pick("\r", "*.TLK", 0), "PLANT_NORTH_2024");
}

TEST_F(PickerTest, EnterOnADirectoryDescendsAndParentClimbs)
{
    dir.Write("SUB/INNER.TLK", "");
    dir.Write("TOP.TLK", "");
    // List: [parent] [SUB] TOP. Down to SUB, Enter; in SUB: [parent] INNER; Enter on INNER.
    EXPECT_EQ(Pick("\x8a\r\x8a\r"), "INNER");
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Entering SUB changed the process's working directory, so the next Pick lists SUB. Both paths
    // are compared in canonical form because getcwd reports the resolved path.
    EXPECT_EQ(std::string(cwd), std::filesystem::canonical(dir / "SUB").string());
    // Back up with "parent" (the first entry), then Down twice to TOP.
    EXPECT_EQ(Pick("\r\x8a\x8a\r"), "TOP");
}

TEST_F(PickerTest, ADirectoryThatCannotBeListedStillOffersParent)
{
    dir.MakeDir("GONE");
    ASSERT_EQ(chdir("GONE"), 0);
    // The process now stands in a directory that no longer exists, so listing it finds nothing,
    // and ".." is expected as the only way out.
    ASSERT_EQ(rmdir((dir / "GONE").c_str()), 0);
    SetPickDirectoriesAllowed(true);
    ListFiles("*.TLK");
    ASSERT_EQ(PickEntryCount(), 1);
    EXPECT_EQ(PickEntryAt(0).onDisk, "..");
}

TEST_F(PickerTest, AnEmptyDirectoryStillTakesATypedName)
{
    // An empty list still returns a typed name.
    EXPECT_EQ(Pick("NEW\r", "*.TLK", 0), "NEW");
}

TEST_F(PickerTest, PagesBeyondNinetySixEntries)
{
    // Page 0 holds indices 0-95 and no parent entry is listed with directories off, so Page Down
    // lands on index 96, F1096.
    for (int i = 0; i < 120; i++)
        dir.Write("F" + std::to_string(1000 + i) + ".TLK", "");
    // Page Down shows the second page; its first entry is F1096.
    EXPECT_EQ(Pick("\xba\r", "*.TLK", 0), "F1096");
}

} // namespace
