/*
 * Checks the register viewer's helpers, which hold no screen state. It covers how a word is
 * printed in each column's radix, the text an edit starts from, how typed text is parsed back into
 * a 16-bit word or a register number, and how the cursor and block move. The movement tests always
 * call MoveViewer and then BoundViewer with the same row count, so each expected position is the
 * result of that pair and not of MoveViewer alone. Most tests run a table of cases and print the
 * failing case with the failure.
 */
#include "tools/register_viewer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps FormatViewerField in a 40-byte buffer and returns the result as a string. The widest
// expected field, binary, is 21 characters plus the terminator. The register defaults to 1 and the
// input-set flag to false, so only the VC_REGSTR cases pass them.
std::string Field(int column, uint16_t value, int32_t reg = 1, bool inputSet = false)
{
    char text[40];
    FormatViewerField(column, value, reg, inputSet, text, sizeof text);
    return text;
}

// The same wrapper for ViewerEditText, which gives the text an edit starts from.
std::string EditText(int column, uint16_t value, int32_t reg = 1)
{
    char text[40];
    ViewerEditText(column, value, reg, text, sizeof text);
    return text;
}

TEST(ViewerFields, ShowEachRadixAtItsWidth)
{
    const struct { int column; uint16_t value; const char *text; } cases[] = {
        {VC_HEX, 0x00FF, " 00FF"},
        {VC_HEX, 0xABCD, " ABCD"},
        {VC_UNSIGN, 255, "    255"},
        {VC_UNSIGN, 65535, "  65535"},
        {VC_SIGNED, 0xFFFF, "     -1"},
        {VC_SIGNED, 0x8000, " -32768"},
        {VC_SIGNED, 0x7FFF, "  32767"},
        {VC_BINARY, 0x00FF, " 0000 0000 1111 1111 "},
        {VC_BINARY, 0x8001, " 1000 0000 0000 0001 "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Field(c.column, c.value), c.text) << c.column << " " << c.value;
    // Zero keeps the full binary width: one leading blank, 16 digits with three group blanks (19),
    // and one trailing blank, which makes 21.
    EXPECT_EQ(Field(VC_BINARY, 0).size(), 21u);
}

TEST(ViewerFields, RegisterNamesTheSet)
{
    // The register column has the prefix 4x by default and 3x when inputSet is true. The number
    // has no padding ("3x1"), and 65536 prints whole because reg is an int32_t.
    EXPECT_EQ(Field(VC_REGSTR, 0, 40001), "4x40001");
    EXPECT_EQ(Field(VC_REGSTR, 0, 65536, true), "3x65536");
    EXPECT_EQ(Field(VC_REGSTR, 0, 1, true), "3x1");
}

TEST(ViewerFields, EntryStartsFromTheValue)
{
    EXPECT_EQ(EditText(VC_REGSTR, 0, 123), "123");
    EXPECT_EQ(EditText(VC_HEX, 0x0A0B), "0A0B");
    EXPECT_EQ(EditText(VC_UNSIGN, 65535), "65535");
    // Unlike its display field, the signed column's edit text starts from the unsigned value, so
    // 0xFFFF gives "65535" rather than "-1".
    EXPECT_EQ(EditText(VC_SIGNED, 0xFFFF), "65535");
    EXPECT_EQ(EditText(VC_BINARY, 0xF00F), "1111 0000 0000 1111");
}

TEST(ViewerEntry, EveryColumnConvertsToTheWordWritten)
{
    // Worked examples of the low-16-bit rule: 70000 is 0x11170 and keeps 0x1170. "12345F" keeps
    // its last four hex digits, 0x345F. In the first blank-overwrite case the blanks are passed
    // over and 15 digits remain, so the leading 1 lands on bit 14 and the value is 0x4001.
    const struct { int column; const char *text; uint16_t value; } cases[] = {
        {VC_HEX, "FFFF", 0xFFFF},
        {VC_HEX, "ffff", 0xFFFF},
        {VC_HEX, "", 0},
        {VC_HEX, "12345F", 0x345F},     // only the last four digits count
        {VC_HEX, "1", 1},
        {VC_UNSIGN, "65535", 0xFFFF},
        {VC_UNSIGN, "70000", 0x1170},   // low 16 bits
        {VC_UNSIGN, "", 0},
        {VC_UNSIGN, "999999", uint16_t(999999)},
        {VC_SIGNED, "-1", 0xFFFF},
        {VC_SIGNED, "-32768", 0x8000},
        {VC_SIGNED, "32767", 0x7FFF},
        {VC_SIGNED, "65535", 0xFFFF},
        {VC_SIGNED, "-", 0},
        {VC_SIGNED, "12-3", 12},        // a sign inside the number ends it
        {VC_SIGNED, "-70000", uint16_t(-70000)},
        {VC_BINARY, "1111 1111 1111 1111", 0xFFFF},
        {VC_BINARY, "0000 0000 0000 0101", 5},
        {VC_BINARY, "", 0},
        // A bit overwritten with a blank drops out; the bits after it move up one place.
        {VC_BINARY, "1000 0000 0000 00 1", 0x4001},
        {VC_BINARY, "1 000 0000 0000 0001", 0x8001},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseViewerValue(c.column, c.text), c.value)
            << "column " << c.column << " text \"" << c.text << "\"";
}

TEST(ViewerEntry, RegisterNumbers)
{
    EXPECT_EQ(ParseViewerRegister("40001"), 40001u);
    EXPECT_EQ(ParseViewerRegister(""), 0u);
    EXPECT_EQ(ParseViewerRegister("9999999"), 9999999u);
    // A number too large for 32 bits saturates at UINT32_MAX rather than wrapping. 9999999 passes
    // through unchanged, because range clamping happens later, when the register is entered and
    // bounded.
    EXPECT_EQ(ParseViewerRegister("99999999999999999999"), UINT32_MAX);
}

// One movement case. The what field labels the failure, before is the starting position, rows is
// the block height given to both MoveViewer and BoundViewer, start is the register VM_HOME goes
// to, and top and row are the expected result.
struct MoveCase {
    const char *what;
    ViewerPosition before;
    ViewerMove move;
    int rows;
    uint16_t start;
    int32_t top;
    int row;
};

// Builds a position. The column defaults to VC_HEX, and every movement case then checks that
// vertical moves leave the column alone.
ViewerPosition At(int32_t top, int row, int column = VC_HEX)
{
    ViewerPosition p;
    p.TopRegister = top;
    p.CursorRow = row;
    p.CursorColumn = column;
    return p;
}

TEST(ViewerMoves, LandWithinTheRegisterRange)
{
    // With 20 rows the cases treat rows 5 to 24 as the block. Moving down off row 24 raises top by
    // 3 and puts the cursor on row 22, so the register under it goes from 119 to 120. Top never
    // goes below 1 or above 65517, which is 65536 − 20 + 1. Page moves go half the rows, rounded
    // up: 5 rows page by 3.
    const MoveCase cases[] = {
        {"down inside the block", At(100, 10), VM_DOWN, 20, 1, 100, 11},
        {"down off the last row scrolls 3", At(100, 24), VM_DOWN, 20, 1, 103, 22},
        {"down at the top end", At(65517, 24), VM_DOWN, 20, 1, 65517, 19},
        {"up inside the block", At(100, 10), VM_UP, 20, 1, 100, 9},
        {"up off the first row scrolls 3", At(100, 5), VM_UP, 20, 1, 97, 7},
        {"up on register 1", At(1, 5), VM_UP, 20, 1, 1, 5},
        {"up near register 1", At(2, 5), VM_UP, 20, 1, 1, 5},
        {"pgdn by half the rows", At(100, 10), VM_PGDN, 20, 1, 110, 10},
        {"pgdn at the top end", At(65517, 10), VM_PGDN, 20, 1, 65517, 5},
        {"pgdn near the top end", At(65510, 20), VM_PGDN, 20, 1, 65517, 17},
        {"pgdn rounds half up", At(100, 5), VM_PGDN, 5, 1, 103, 5},
        {"pgup by half the rows", At(100, 10), VM_PGUP, 20, 1, 90, 10},
        {"pgup near register 1", At(5, 12), VM_PGUP, 20, 1, 1, 12},
        {"home", At(500, 17), VM_HOME, 20, 40001, 40001, 5},
        {"home to a start past the end", At(500, 17), VM_HOME, 20, 65530, 65517, 5},
    };
    for (const auto &c : cases) {
        ViewerPosition p = c.before;
        MoveViewer(p, c.move, c.rows, c.start);
        BoundViewer(p, c.rows);
        EXPECT_EQ(p.TopRegister, c.top) << c.what;
        EXPECT_EQ(p.CursorRow, c.row) << c.what;
        EXPECT_EQ(p.CursorColumn, VC_HEX) << c.what;
    }
}

TEST(ViewerMoves, ColumnsStopAtTheEnds)
{
    ViewerPosition p = At(1, 5, VC_REGSTR);
    MoveViewer(p, VM_LEFT, 20, 1);
    EXPECT_EQ(p.CursorColumn, VC_REGSTR);
    // Right is pressed more times than reaching the last column needs, so the test checks that the
    // extra presses leave the cursor on VC_BINARY.
    for (int i = 0; i < 6; i++)
        MoveViewer(p, VM_RIGHT, 20, 1);
    EXPECT_EQ(p.CursorColumn, VC_BINARY);
}

TEST(ViewerMoves, SmallBlocksKeepTheCursorOnTheirRows)
{
    for (int rows = 1; rows <= 3; rows++) {
        ViewerPosition p = At(100, 4 + rows);
        // The register under the cursor is top + row − VIEWER_FIRST_ROW. For blocks of 1 to 3
        // rows, Down must raise it by exactly one and Up must lower it by one. In both directions
        // the cursor row must stay inside the block.
        int32_t reg = p.TopRegister + p.CursorRow - VIEWER_FIRST_ROW;
        MoveViewer(p, VM_DOWN, rows, 1);
        BoundViewer(p, rows);
        EXPECT_EQ(p.TopRegister + p.CursorRow - VIEWER_FIRST_ROW, reg + 1) << rows << " rows";
        EXPECT_LE(p.CursorRow, 4 + rows);

        p = At(100, VIEWER_FIRST_ROW);
        MoveViewer(p, VM_UP, rows, 1);
        BoundViewer(p, rows);
        EXPECT_EQ(p.TopRegister + p.CursorRow - VIEWER_FIRST_ROW, 99) << rows << " rows";
        EXPECT_GE(p.CursorRow, VIEWER_FIRST_ROW);
    }
}

TEST(ViewerMoves, ShrunkenBlockTakesTheCursorBack)
{
    ViewerPosition p = At(100, 24);
    // Bounding to 5 rows pulls row 24 back to the block's last row, 9 (5 + 5 − 1), and leaves the
    // top register alone.
    BoundViewer(p, 5);
    EXPECT_EQ(p.CursorRow, 9);
    EXPECT_EQ(p.TopRegister, 100);
}

TEST(ViewerMoves, TypedRegisterLandsOnTheCursorRow)
{
    // The typed register is placed on the cursor row, so top = typed − (row − 5). For 40001 on row
    // 7 that gives 39999. For 1 on row 7 it would give −1, which is clamped to 1, so register 3
    // ends up on that row. A register past the end pulls top back to 65517.
    const struct { int row; uint32_t typed; int32_t top; int rowAfter; } cases[] = {
        {7, 1, 1, 7},          // clamped: register 3 ends on the cursor row
        {7, 40001, 39999, 7},
        {5, 0, 1, 5},
        {5, 65536, 65517, 5},  // the block is pulled back below the end
        {24, 65536, 65517, 24},
        {5, 9999999, 65517, 5},
    };
    for (const auto &c : cases) {
        ViewerPosition p = At(100, c.row, VC_REGSTR);
        EnterViewerRegister(p, c.typed);
        BoundViewer(p, 20);
        EXPECT_EQ(p.TopRegister, c.top) << c.typed << " on row " << c.row;
        EXPECT_EQ(p.CursorRow, c.rowAfter) << c.typed << " on row " << c.row;
    }
}

TEST(ViewerStatus, ReadOnlyForHoldingRegistersWithinRange)
{
    // Status is read only when the first flag is false and the second is true. The top register
    // may be at most 55517 for 20 rows, and one more is refused.
    EXPECT_TRUE(ViewerReadsStatus(false, true, 1, 20));
    EXPECT_TRUE(ViewerReadsStatus(false, true, 55517, 20)); // last status register 65536
    EXPECT_FALSE(ViewerReadsStatus(false, true, 55518, 20));
    EXPECT_FALSE(ViewerReadsStatus(true, true, 1, 20));
    EXPECT_FALSE(ViewerReadsStatus(false, false, 1, 20));
    EXPECT_STREQ(StatusPlaceholder(true), "----");
    EXPECT_STREQ(StatusPlaceholder(false), "    ");
}

TEST(ViewerScreenSize, OutOfRangeBecomesTwenty)
{
    // ViewerScreenSize keeps stored sizes from 1 to 20. Zero and anything above 20 become 20.
    const struct { uint16_t stored; int rows; } cases[] = {
        {0, 20}, {1, 1}, {12, 12}, {20, 20}, {21, 20}, {65535, 20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ViewerScreenSize(c.stored), c.rows) << c.stored;
}

} // namespace
