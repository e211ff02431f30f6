/*
 * Checks AppendCp437, which renders one code-page byte for a terminal, and UnicodeToCp437, which
 * maps a typed character back. Each byte is rendered both as a UTF-8 glyph and as ASCII. In ASCII,
 * frame lines fall back to +, =, - and |, and characters with no ASCII form become ?. Control
 * bytes must still produce output, but never a raw control byte. Characters outside the code page,
 * and control code points, map back to -1.
 */
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Shown(uint8_t ch, bool utf8)
{
    std::string out;
    AppendCp437(out, ch, utf8);
    return out;
}

TEST(TerminalText, FramesAndLettersInUtf8AndAscii)
{
    const struct { uint8_t ch; const char *utf8; const char *ascii; } cases[] = {
        {0xC9, "╔", "+"}, {0xCD, "═", "="}, {0xBB, "╗", "+"}, {0xBA, "║", "|"},
        {0xC8, "╚", "+"}, {0xBC, "╝", "+"}, {0xC4, "─", "-"}, {0xB3, "│", "|"},
        {'A', "A", "A"}, {' ', " ", " "}, {0x82, "é", "?"}, {0xE0, "α", "?"}, {0xDB, "█", "#"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Shown(c.ch, true), c.utf8) << int(c.ch);
        EXPECT_EQ(Shown(c.ch, false), c.ascii) << int(c.ch);
    }
}

TEST(TerminalText, ControlBytesNeverReachTheTerminalRaw)
{
    for (int ch : {0, 7, 8, 10, 13, 27, 127, 0x9B}) {
        for (bool utf8 : {true, false}) {
            std::string out = Shown(uint8_t(ch), utf8);
            ASSERT_FALSE(out.empty());
            // Bytes 0x80 to 0x9F are allowed in UTF-8 output because they occur there as
            // continuation bytes; in ASCII output they would be raw C1 controls.
            for (unsigned char b : out)
                EXPECT_FALSE(b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0 && !utf8))
                    << "byte " << ch << (utf8 ? " utf8" : " ascii");
        }
    }
}

TEST(TerminalText, TypedCharactersMapBackToTheCodePage)
{
    EXPECT_EQ(UnicodeToCp437(U'é'), 0x82);
    EXPECT_EQ(UnicodeToCp437(U'a'), 'a');
    EXPECT_EQ(UnicodeToCp437(U'€'), -1);
    EXPECT_EQ(UnicodeToCp437(0x1B), -1);
}

} // namespace
