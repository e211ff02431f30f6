/*
 * Tests KeyDecoder, which turns terminal input into PC keyboard codes. Bytes go in through Feed,
 * and Timeout marks the pause after a burst. Results are drained with HasOutput and Take. Per the
 * cases, navigation keys come out as a 0xE0 pair, F1 to F10 as a 0 pair, and characters as single
 * code page bytes. Sequences with no PC code are dropped whole. A lone Esc counts only after the
 * pause, and a begun sequence is given a longer pause.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes the input as one burst followed by a pause.
std::vector<int> Decode(const std::string &input, bool utf8 = true)
{
    KeyDecoder d;
    d.SetUtf8(utf8);
    for (unsigned char c : input)
        d.Feed(c);
    // Timeout runs after all bytes, so a trailing Esc or an unfinished sequence is settled before
    // output is drained.
    d.Timeout();
    std::vector<int> out;
    while (d.HasOutput())
        out.push_back(d.Take());
    return out;
}

struct Case {
    const char *name;
    std::string input;
    std::vector<int> pc;
};

TEST(KeyDecoder, TerminalSequencesBecomePcKeys)
{
    const Case cases[] = {
        {"xterm Up", "\x1b[A", {0xE0, 0x48}},
        {"SS3 Down", "\x1bOB", {0xE0, 0x50}},
        {"Right", "\x1b[C", {0xE0, 0x4D}},
        {"Left", "\x1bOD", {0xE0, 0x4B}},
        {"Home CSI H", "\x1b[H", {0xE0, 0x47}},
        {"Home SS3 H", "\x1bOH", {0xE0, 0x47}},
        {"Home 1~", "\x1b[1~", {0xE0, 0x47}},
        {"Home rxvt 7~", "\x1b[7~", {0xE0, 0x47}},
        {"End CSI F", "\x1b[F", {0xE0, 0x4F}},
        {"End 4~", "\x1b[4~", {0xE0, 0x4F}},
        {"End rxvt 8~", "\x1b[8~", {0xE0, 0x4F}},
        {"Insert", "\x1b[2~", {0xE0, 0x52}},
        {"Delete", "\x1b[3~", {0xE0, 0x53}},
        {"Page Up", "\x1b[5~", {0xE0, 0x49}},
        {"Page Down", "\x1b[6~", {0xE0, 0x51}},
        {"F1 SS3", "\x1bOP", {0, 0x3B}},
        {"F4 SS3", "\x1bOS", {0, 0x3E}},
        {"F1 11~", "\x1b[11~", {0, 0x3B}},
        {"F1 Linux console", "\x1b[[A", {0, 0x3B}},
        {"F5 Linux console", "\x1b[[E", {0, 0x3F}},
        {"F5", "\x1b[15~", {0, 0x3F}},
        {"F6", "\x1b[17~", {0, 0x40}},
        {"F9", "\x1b[20~", {0, 0x43}},
        {"F10", "\x1b[21~", {0, 0x44}},
        {"F11", "\x1b[23~", {0xE0, 0x85}},
        {"F12", "\x1b[24~", {0xE0, 0x86}},
        {"Ctrl-End", "\x1b[1;5F", {0xE0, 0x75}},
        {"Ctrl-Home", "\x1b[1;5H", {0xE0, 0x77}},
        {"Ctrl-Left", "\x1b[1;5D", {0xE0, 0x73}},
        {"Ctrl-Page Down", "\x1b[6;5~", {0xE0, 0x76}},
        {"Shift-Up is Up", "\x1b[1;2A", {0xE0, 0x48}},
        {"rxvt Ctrl-Home", "\x1b[7^", {0xE0, 0x77}},
        {"rxvt Shift-Delete", "\x1b[3$", {0xE0, 0x53}},
        {"rxvt Ctrl-Up", "\x1bOa", {0xE0, 0x8D}},
        {"keypad Enter", "\x1bOM", {13}},
        {"Backspace DEL", "\x7f", {8}},
        {"Backspace BS", "\x08", {8}},
        {"Enter", "\r", {13}},
        {"Ctrl-C as a byte", "\x03", {3}},
        {"lone Esc", "\x1b", {27}},
        {"Esc twice", "\x1b\x1b", {27, 27}},
        {"letters", "aZ9", {'a', 'Z', '9'}},
        {"UTF-8 e acute", "\xc3\xa9", {0x82}},
        {"Latin-1 e acute", "\xe9", {0x82}},
    };
    for (const auto &c : cases) {
        // Only the Latin-1 case turns UTF-8 off, so the lone 0xE9 is read as one character.
        bool utf8 = std::string(c.name).find("Latin-1") == std::string::npos;
        EXPECT_EQ(Decode(c.input, utf8), c.pc) << c.name;
    }
}

TEST(KeyDecoder, WhatHasNoPcCodeIsDroppedWhole)
{
    // In each case the unknown sequence yields nothing, but the byte after it still comes out. A
    // NUL, an alpha and a character with no code page byte give no output at all.
    const Case cases[] = {
        {"Shift-Alt-Up then x", "\x1b[1;4Ax", {'x'}},
        {"unknown tilde key then x", "\x1b[99~x", {'x'}},
        {"mouse report then x", "\x1b[<0;10;5Mx", {'x'}},
        {"Alt-x then y", "\x1bxy", {'y'}},
        {"over-long sequence then x", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12Ax", {'x'}},
        {"broken by a control byte", "\x1b[1\r", {13}},
        {"partial at the pause", "\x1b[1;", {}},
        {"typed NUL", std::string(1, '\0'), {}},
        {"alpha would read as a prefix", "\xce\xb1", {}},
        {"character without a code page byte", "\xe2\x82\xac", {}},
        {"stray continuation byte then x", "\x80x", {'x'}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decode(c.input), c.pc) << c.name;
}

TEST(KeyDecoder, EscWaitsForThePauseBeforeItCounts)
{
    KeyDecoder d;
    d.Feed(27);
    EXPECT_FALSE(d.HasOutput());
    // After a lone Esc nothing comes out, and the decoder reports a partial sequence.
    EXPECT_TRUE(d.Partial());
    d.Feed('[');
    d.Feed('B');
    // Once "[B" completes the sequence, the Down pair comes out without any pause.
    ASSERT_TRUE(d.HasOutput());
    EXPECT_EQ(d.Take(), 0xE0);
    EXPECT_EQ(d.Take(), 0x50);
    EXPECT_FALSE(d.Partial());
}

} // namespace

namespace {

TEST(KeyDecoder, ABegunSequenceWaitsLongerThanALoneEsc)
{
    KeyDecoder d;
    d.Feed(27);
    EXPECT_EQ(d.PauseMs(), ESC_PAUSE_MS);
    d.Feed('[');
    // After "[" the decoder waits longer than it does for a lone Esc.
    EXPECT_GT(d.PauseMs(), ESC_PAUSE_MS);
}

} // namespace
