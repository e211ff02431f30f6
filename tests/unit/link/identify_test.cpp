/*
 * Checks the module identity helpers against register sets that FillIdentRegisters builds: the
 * signature test, the text as shown with its trailing run cut and the port added, and whether an
 * identity names the expected module. IdentRegisters fills its words in the constructor, and Shown
 * runs the two formatting steps in the order the code under test uses them.
 */
#include "link/open_link.h"

#include <gtest/gtest.h>

#include <string>

#include "ident_registers.h"

namespace {

// Identity registers 8176 to 8188 holding `text` (up to 20 characters, space padded).
struct IdentRegisters {
    uint16_t regs[IDENT_REGISTER_COUNT] = {};
    IdentRegisters(const std::string &text, uint16_t portWord = 0, uint16_t signature = MODULE_SIGNATURE)
    {
        FillIdentRegisters(regs, text, portWord, signature);
    }
    std::string Shown() const
    {
        char ident[MODULE_IDENT_SIZE];
        ExtractModuleIdent(regs, ident);
        // The port word is passed apart from the text. The cases show that only a word with bit 15
        // set adds " Port N", with N taken from the low byte: 0x8002 gives "Port 2", 0x80FF gives
        // "Port 255", and 0x0002 adds nothing.
        FinishModuleIdent(ident, regs[0]);
        return ident;
    }
};

TEST(IdentifyModule, SignatureMarksAModuleOfTheFamily)
{
    EXPECT_TRUE(HasModuleSignature(IdentRegisters("VARN").regs));
    EXPECT_FALSE(HasModuleSignature(IdentRegisters("VARN", 0, 0x9991).regs));
    EXPECT_FALSE(HasModuleSignature(IdentRegisters("", 0, 0).regs));
}

TEST(IdentifyModule, TextIsShownWithoutItsTrailingRunAndWithThePort)
{
    // The cut run is made of the letters E and O and spaces, so "EOEO" alone shows as empty and
    // "PROTO" loses its final O.
    struct { std::string text; uint16_t portWord; const char *shown; } cases[] = {
        {"VARN 2.10", 0, "VARN 2.10"},
        {"VARN 2.10EOEO", 0, "VARN 2.10"},
        {"VARN 2.10 OE E", 0, "VARN 2.10"},
        {"EOEO", 0, ""},
        {"VARN PROTO", 0, "VARN PROT"}, // the trailing run is cut whatever it spells
        {"VARN 2.10", 0x8002, "VARN 2.10 Port 2"},
        {"VARN 2.10", 0x0002, "VARN 2.10"},
        {"VARN 2.10", 0x8000 | 12, "VARN 2.10 Port 12"},
        {"ABCDEFGHIJKLMNOPQRST", 0x80FF, "ABCDEFGHIJKLMNOPQRST Port 255"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IdentRegisters(c.text, c.portWord).Shown(), c.shown) << c.text;
}

TEST(IdentifyModule, ExpectedNameOrTheBoxFamilyIsAccepted)
{
    // Besides the expected name as a prefix, BOXA, BOXB and BOXC are taken for any name but BOXD
    // is not. "VAR" is refused for "VARN", and an empty expected name accepts anything.
    struct { const char *ident, *name; bool accepted; } cases[] = {
        {"VARN 2.10", "VARN", true}, {"BOXA 1.0", "VARN", true}, {"BOXB", "VARN", true},
        {"BOXC", "VARN", true},      {"BOXD", "VARN", false},    {"VAR", "VARN", false},
        {"SYMAX PLC", "VARN", false}, {"anything", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IdentNamesModule(c.ident, c.name), c.accepted) << c.ident;
}

} // namespace
