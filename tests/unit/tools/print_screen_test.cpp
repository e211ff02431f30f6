/*
 * Checks RenderScreenPrint's page layout on a blank screen buffer: each test sets cells in chars
 * or attrs, renders, and slices one row's text or mark line out of the output by ROW_BYTES.
 */
#include "tools/print_screen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class PrintScreenRender : public testing::Test {
protected:
    PrintScreenRender()
    {
        // Blank cells with attribute 0, so only what a test sets shows up in the text or the
        // marks.
        std::memset(chars, ' ', sizeof chars);
        std::memset(attrs, 0, sizeof attrs);
    }

    // HIGHLIGHT tells the renderer which attribute to leave unmarked.
    std::string Render() { return RenderScreenPrint(chars, attrs, HIGHLIGHT); }

    // The text line and the mark line of a screen row (1-based) in the output.
    std::string TextLine(const std::string &out, int row)
    {
        return out.substr(size_t(row - 1) * ROW_BYTES, PRINT_COLUMNS);
    }
    std::string MarkLine(const std::string &out, int row)
    {
        // Skips the row's text and the CR after it.
        return out.substr(size_t(row - 1) * ROW_BYTES + PRINT_COLUMNS + 1, PRINT_COLUMNS);
    }

    static constexpr int HIGHLIGHT = 2;
    // Text, CR, marks, CR LF: with 80 columns that is 80 + 1 + 80 + 2 = 163 bytes per row.
    static constexpr size_t ROW_BYTES = 2 * PRINT_COLUMNS + 3;
    uint8_t chars[PRINT_ROWS][PRINT_SHADOW_COLUMNS];
    uint8_t attrs[PRINT_ROWS][PRINT_SHADOW_COLUMNS];
};

TEST_F(PrintScreenRender, RowsAreTextCrMarksCrLfAndTheEndIsAFormFeed)
{
    chars[24][131] = 'Z'; // beyond the 80 printed columns
    std::string out = Render();
    // One extra byte for the closing form feed.
    ASSERT_EQ(out.size(), PRINT_ROWS * ROW_BYTES + 1);
    for (int row = 1; row <= PRINT_ROWS; row++) {
        size_t at = size_t(row - 1) * ROW_BYTES;
        EXPECT_EQ(out[at + PRINT_COLUMNS], '\r') << row;
        EXPECT_EQ(out.substr(at + 2 * PRINT_COLUMNS + 1, 2), "\r\n") << row;
    }
    EXPECT_EQ(out.back(), '\x0C');
    EXPECT_EQ(out.find('Z'), std::string::npos);
}

TEST_F(PrintScreenRender, FramesPrintWithPlusMinusAndBarOthersAsDots)
{
    const uint8_t frame[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xC4, 0xB3, 0x80, 0xFF,
                             0x01, 0x1F, 0x20, 'A', 0x7E, 0x7F};
    std::memcpy(chars[0], frame, sizeof frame);
    std::string text = TextLine(Render(), 1);
    EXPECT_EQ(text.substr(0, sizeof frame), std::string("+-+|++...... A~\x7F"));
}

TEST_F(PrintScreenRender, EmphasisedCellsAreMarkedButNormalAndHighlightAreNot)
{
    const uint8_t codes[] = {0, 1, 2, 3, 4, 7};
    std::memcpy(attrs[9], codes, sizeof codes);
    std::string marks = MarkLine(Render(), 10);
    // Codes 1, 3, 4 and 7 are marked with '_'; 0 and HIGHLIGHT (2) print blank.
    EXPECT_EQ(marks.substr(0, sizeof codes), " _ ___");
    EXPECT_EQ(marks.substr(sizeof codes), std::string(PRINT_COLUMNS - sizeof codes, ' '));
}

} // namespace
