/*
 * Tests the screen layer through a fake console. Drawing calls update a shadow of characters and
 * colours that the tests read with Row and ColourAt. The terminal is sent only the cells that
 * differ from what it last got, as cursor moves, SGR colour codes and UTF-8 frame glyphs collected
 * in Output. Drawing alone makes no console write, and waiting for a key sends it as one. Windows
 * restore the cells under them on close, a base screen can be saved and restored by difference,
 * and RequestRepaint makes the next update rewrite every cell.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/fake_console.h"

namespace {

class Screen : public FakeConsoleTest {};

TEST_F(Screen, PutTextJustifiesCutsAndUpperCases)
{
    // PT_CENTER puts an odd spare cell on the right and wins over PT_RIGHT. Text longer than the
    // width is cut, and width 0 writes the text at its own length.
    const struct { const char *text; int width; int attr; const char *shown; } cases[] = {
        {"AB", 6, PT_CENTER, "**AB**"},
        {"AB", 5, PT_CENTER, "*AB**"},
        {"AB", 6, PT_RIGHT, "****AB"},
        {"AB", 6, PT_RIGHT | PT_CENTER, "**AB**"},
        {"AB", 6, 0, "AB****"},
        {"ABCDEFGHIJ", 4, 0, "ABCD"},
        {"abc-z", 0, PT_UPPER, "ABC-Z"},
    };
    for (const auto &c : cases) {
        // Blanks ten cells first, so each case is read without leftovers from the one before.
        PutText(std::string(10, ' ').c_str(), 5, 1, 0, ' ', 0);
        PutText(c.text, 5, 1, c.width, '*', c.attr);
        EXPECT_EQ(Row(5, 1, int(std::string(c.shown).size())), c.shown) << c.text;
    }
    // PT_BEEP rings one bell as well as drawing the text.
    EXPECT_EQ(Bells(), 0);
    PutText("ring", 5, 1, 0, ' ', PT_BEEP);
    EXPECT_EQ(Bells(), 1);
}

TEST_F(Screen, PositionsAreClampedIntoTheScreen)
{
    // Row and column 0 clamp to 1, row 30 clamps to 25, and text is cut at column 132, the
    // shadow's width.
    PutText("A", 0, 0, 0, ' ', 0);
    PutText("B", 30, 5, 0, ' ', 0);
    PutText("WXYZ", 3, 131, 0, ' ', 0); // cut at column 132
    EXPECT_EQ(Row(1, 1, 1), "A");
    EXPECT_EQ(Row(25, 5, 1), "B");
    EXPECT_EQ(Row(3, 131, 2), "WX");
}

TEST_F(Screen, OnlyChangedCellsAreWrittenAndTheSameTextWritesNothing)
{
    PutText("HELLO WORLD", 2, 10, 0, ' ', ATTR_HIGHLIGHT);
    EXPECT_NE(Output().find("HELLO WORLD"), std::string::npos);
    ClearOutput();
    PutText("HELLO WORLD", 2, 10, 0, ' ', ATTR_HIGHLIGHT);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(FakeConsoleWrites(), 0);

    // One changed letter: a cursor move and that letter; a short equal gap is bridged.
    PutText("HELLO WORLD", 2, 10, 0, ' ', ATTR_HIGHLIGHT);
    PutText("JELLO WORLD", 2, 10, 0, ' ', ATTR_HIGHLIGHT);
    EXPECT_EQ(Output(), "\x1b[2;10HJ"); // the terminal still has the colour
    ClearOutput();
    // K and X differ with "ELL" between them, so the three equal cells are written through rather
    // than skipped.
    PutText("KELLX WORLD", 2, 10, 0, ' ', ATTR_HIGHLIGHT);
    EXPECT_EQ(Output(), "\x1b[2;10HKELLX");
    ClearOutput();
    // A long equal gap is skipped with a cursor move.
    PutText("LELLX WORLY", 2, 10, 0, ' ', ATTR_HIGHLIGHT);
    EXPECT_EQ(Output(), "\x1b[2;10HL\x1b[2;20HY");
    // Five equal cells are still bridged, six are not.
    PutText("abcdefghij", 3, 1, 0, ' ', 0);
    ClearOutput();
    PutText("XbcdefXhij", 3, 1, 0, ' ', 0);
    EXPECT_EQ(Output(), "\x1b[3;1HXbcdefX");
    ClearOutput();
    // The changes are now at columns 1 and 8 with six equal cells between, one more than the
    // limit.
    PutText("YbcdefXYij", 3, 1, 0, ' ', 0);
    EXPECT_EQ(Output(), "\x1b[3;1HY\x1b[3;8HY");
    // A colour change alone is a change.
    ClearOutput();
    PutText("LELLX WORLY", 2, 10, 0, ' ', ATTR_ALERT);
    // Only the colour changed, so the new SGR code follows the cursor move and the whole text is
    // sent again.
    EXPECT_EQ(Output(), "\x1b[2;10H\x1b[0;91;44mLELLX WORLY");
    EXPECT_EQ(ColourAt(2, 10), ATTR_ALERT);
}

TEST_F(Screen, AScreenUpdateIsOneWrite)
{
    for (int row = 1; row <= 25; ++row)
        PutTextF("line %02d", row, 1, 80, '.', row % 8, row);
    OpenWindow(5, 5, 15, 40, "TITLE");
    EXPECT_EQ(FakeConsoleWrites(), 0);
    StuffKeys("x");
    Keys("y");
    GetKey(); // the typed-ahead key needs no wait: nothing is flushed yet
    GetKey();
    // Waiting on the second key sends everything drawn so far as exactly one write.
    EXPECT_EQ(FakeConsoleWrites(), 1);
}

TEST_F(Screen, ColoursAndFramesReachTheTerminalAsSgrAndUtf8)
{
    // Lists the SGR sent and the console attribute from ConsoleAttrOf for each colour code; codes
    // 4 and 6 map alike.
    const struct { int code; uint8_t attr; const char *sgr; } colours[] = {
        {0, 0x17, "\x1b[0;37;44m"}, {1, 0x71, "\x1b[0;34;47m"}, {2, 0x1E, "\x1b[0;93;44m"},
        {3, 0x7E, "\x1b[0;93;47m"}, {4, 0x1C, "\x1b[0;91;44m"}, {5, 0x7C, "\x1b[0;91;47m"},
        {6, 0x1C, "\x1b[0;91;44m"}, {7, 0x6C, "\x1b[0;91;43m"},
    };
    for (const auto &c : colours) {
        // Drawing first in another code makes the next call a colour change, so its SGR must be
        // sent.
        PutText("x", 1, 1, 0, ' ', (c.code + 1) % 8);
        ClearOutput();
        PutText("x", 1, 1, 0, ' ', c.code);
        EXPECT_NE(Output().find(c.sgr), std::string::npos) << c.code;
        EXPECT_EQ(ConsoleAttrOf(c.code), c.attr) << c.code;
    }
    ClearOutput();
    // The shadow keeps single-byte frame cells, while the terminal receives the matching UTF-8 box
    // glyphs.
    DrawBox(2, 2, 4, 5, true);
    EXPECT_EQ(Row(2, 2, 4), "\xC9\xCD\xCD\xBB");
    EXPECT_EQ(Row(3, 2, 4), "\xBA  \xBA");
    EXPECT_EQ(Row(4, 2, 4), "\xC8\xCD\xCD\xBC");
    std::string out = Output();
    for (const char *glyph : {"╔══", "╗", "║", "╚══", "╝"})
        EXPECT_NE(out.find(glyph), std::string::npos) << glyph;
}

TEST_F(Screen, AWindowRestoresWhatLayUnderIt)
{
    PutText("0123456789", 10, 1, 0, ' ', ATTR_HIGHLIGHT);
    PutText("abcdefghij", 11, 1, 0, ' ', ATTR_REVERSE);
    WindowSave *w = OpenWindow(9, 3, 12, 8, "T");
    ASSERT_NE(w, nullptr);
    // The top edge runs from column 3 to 8, with the title after one bar and the frame drawn in
    // ATTR_REVERSE.
    EXPECT_EQ(Row(9, 3, 6), "\xC9\xCD" "T" "\xCD\xCD\xBB");
    EXPECT_EQ(ColourAt(9, 5), ATTR_REVERSE);
    EXPECT_EQ(Row(10, 1, 10), "01\xBA    \xBA" "89");
    PutText("in", 10, 4, 0, ' ', ATTR_ALERT);

    // Closing puts back the saved cells and colours over what was drawn inside, such as "in", and
    // nulls the caller's pointer, so a second close does nothing.
    CloseWindow(&w);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(Row(10, 1, 10), "0123456789");
    EXPECT_EQ(Row(11, 1, 10), "abcdefghij");
    EXPECT_EQ(ColourAt(10, 4), ATTR_HIGHLIGHT);
    EXPECT_EQ(ColourAt(11, 4), ATTR_REVERSE);
    EXPECT_EQ(Row(9, 1, 10), std::string(10, ' '));
    ClearOutput();
    CloseWindow(&w); // a second close does nothing
    EXPECT_EQ(Output(), "");
}

TEST_F(Screen, WindowsClosedInReverseOrderLeaveTheScreenAsItWas)
{
    PutText("base", 5, 5, 0, ' ', 0);
    WindowSave *a = OpenWindow(3, 3, 10, 20, "A");
    WindowSave *b = OpenWindow(6, 10, 12, 30, "B");
    CloseWindow(&b);
    // Closing B, which overlaps A, brings back A's side bars, 18 cells apart from column 3.
    EXPECT_EQ(Row(6, 3, 18), "\xBA                \xBA");
    CloseWindow(&a);
    for (int row = 3; row <= 12; ++row)
        EXPECT_EQ(Row(row, 1, 40), row == 5 ? "    base" + std::string(32, ' ') : std::string(40, ' '));
}

TEST_F(Screen, RepaintRewritesTheShadowAfterARequest)
{
    PutText("KEEP", 7, 7, 0, ' ', ATTR_REVERSE);
    ClearOutput();
    // The request makes the next drawing clear the terminal, rewrite every cell of the shadow and
    // clear RepaintPending.
    RequestRepaint();
    PutText("NEW", 1, 1, 0, ' ', 0);
    std::string out = Output();
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    // Every cell is blanked by writing it: erasing alone leaves a terminal without background
    // colour erase in its own colours.
    for (int row = 1; row <= 25; ++row)
        EXPECT_NE(out.find("\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ')),
                  std::string::npos)
            << row;
    EXPECT_NE(out.find("KEEP"), std::string::npos);
    EXPECT_FALSE(RepaintPending);

    ClearOutput();
    RequestRepaint();
    StuffKeys("k");
    // GetKey also carries out a pending repaint, with no drawing call in between.
    GetKey();
    EXPECT_NE(Output().find("KEEP"), std::string::npos);
}

TEST_F(Screen, RestoreBaseScreenRewritesOnlyTheDifferences)
{
    PutText("TITLE", 1, 1, 0, ' ', ATTR_HIGHLIGHT);
    SaveBaseScreen();
    PutText("junk", 10, 10, 0, ' ', ATTR_ALERT);
    ClearOutput();
    RestoreBaseScreen();
    // Only the four junk cells differ from the snapshot, so restoring sends one cursor move, the
    // base colour and four blanks.
    EXPECT_EQ(Output(), "\x1b[10;10H\x1b[0;37;44m    ");
    EXPECT_EQ(Row(10, 10, 4), "    ");
    EXPECT_EQ(ColourAt(10, 10), 0);

    PutText("more", 12, 1, 0, ' ', 0);
    RequestRepaint();
    ClearOutput();
    // With a repaint pending, restoring rewrites the whole screen from the snapshot, which also
    // drops "more".
    RestoreBaseScreen();
    EXPECT_NE(Output().find("\x1b[2J"), std::string::npos);
    EXPECT_NE(Output().find("TITLE"), std::string::npos);
    EXPECT_EQ(Row(12, 1, 4), "    ");
}

TEST_F(Screen, ClearToEolAndEosBlankTheShadowBeyondTheVisibleColumns)
{
    for (int row = 20; row <= 25; ++row)
        PutText(std::string(132, 'x').c_str(), row, 1, 0, ' ', ATTR_REVERSE);
    ClearToEol(20, 50);
    // Row 20 is blanked from column 50 through 132, past the visible 80.
    EXPECT_EQ(Row(20, 49, 84), "x" + std::string(83, ' '));
    // Clears row 22 from column 3 and every row below in full; row 21 keeps its text, and cleared
    // cells take colour 0.
    ClearToEos(22, 3);
    EXPECT_EQ(Row(21, 1, 132), std::string(132, 'x'));
    EXPECT_EQ(Row(22, 1, 4), "xx  ");
    EXPECT_EQ(Row(25, 1, 132), std::string(132, ' '));
    EXPECT_EQ(ColourAt(25, 100), 0);
}

} // namespace
