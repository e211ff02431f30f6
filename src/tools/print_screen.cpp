#include "tools/print_screen.h"

namespace {

char PrintableCharacter(uint8_t c)
{
    switch (c) {
    case 0xBA:
        return '|';
    case 0xBB:
    case 0xBC:
    case 0xC8:
    case 0xC9:
        return '+';
    case 0xCD:
        return '-';
    default:
        return c < 0x20 || c > 0x7F ? '.' : char(c);
    }
}

} // namespace

std::string RenderScreenPrint(const uint8_t chars[][PRINT_SHADOW_COLUMNS],
                              const uint8_t attrs[][PRINT_SHADOW_COLUMNS], int highlightCode)
{
    std::string out;
    out.reserve(PRINT_ROWS * (2 * PRINT_COLUMNS + 3) + 1);
    for (int row = 0; row < PRINT_ROWS; row++) {
        for (int col = 0; col < PRINT_COLUMNS; col++)
            out += PrintableCharacter(chars[row][col]);
        out += '\r';
        for (int col = 0; col < PRINT_COLUMNS; col++) {
            int code = attrs[row][col];
            out += code != 0 && code != highlightCode ? '_' : ' ';
        }
        out += "\r\n";
    }
    out += '\x0C';
    return out;
}
