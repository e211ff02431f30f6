// Identity registers 8176 to 8188 as a module of the family holds them.
#pragma once
#include <cstdint>
#include <string>

#include "link/open_link.h"

// `text` (up to 20 characters, space padded) two characters per register, high byte first,
// after the port word; the signature last.
inline void FillIdentRegisters(uint16_t regs[IDENT_REGISTER_COUNT], const std::string &text,
                               uint16_t portWord, uint16_t signature)
{
    std::string padded = text + std::string(MODULE_IDENT_TEXT, ' ');
    regs[0] = portWord;
    for (int i = 0; i < MODULE_IDENT_TEXT / 2; i++)
        regs[1 + i] = uint16_t((uint8_t(padded[2 * i]) << 8) | uint8_t(padded[2 * i + 1]));
    regs[11] = 0;
    regs[12] = signature;
}
