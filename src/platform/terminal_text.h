// What the terminal is sent for the screen's cells: code page 437 characters in the terminal's
// own character set, and console attributes as SGR colour sequences.
#pragma once
#include <cstdint>
#include <string>

// Appends the terminal's form of one code page 437 byte: UTF-8 when utf8 is set, otherwise an
// ASCII look-alike. Control bytes are shown as their code page glyphs, never sent raw.
void AppendCp437(std::string &out, uint8_t ch, bool utf8);

// The code page 437 byte of a Unicode character typed on the keyboard, or -1 when it has none.
int UnicodeToCp437(uint32_t codepoint);

// The SGR sequence that selects a console attribute (foreground in the low nibble, background in
// the high nibble; bits 1 blue, 2 green, 4 red, 8 bright).
std::string AttrToSgr(uint8_t attr);
