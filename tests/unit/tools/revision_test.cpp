/*
 * Tests the revision screen's helpers that need no module. They cover the identity check word, the
 * texts decoded from register words, the placement of the JTAG chain in the window, and the EEPROM
 * outcome messages. Each helper takes words or counts and returns text or positions, so the
 * expected values can be traced by hand.
 */
#include "tools/revision.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Revision, IdentityCheckIgnoresTheLowFourBits)
{
    // The three passing words differ only in the low four bits. 0x9980 also differs in bits 4 to
    // 7, and it fails.
    const struct { uint16_t word; bool passes; } cases[] = {
        {0x9990, true}, {0x9993, true}, {0x999F, true}, {0x9980, false}, {0x0000, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IdentityCheckPasses(c.word), c.passes) << std::hex << c.word;
}

TEST(Revision, TextsFromWords)
{
    // Each word carries two characters, high byte first: 0x5641 gives "VA". Ten words give the 20
    // characters, trailing blanks included.
    const uint16_t identity[10] = {0x5641, 0x524E, 0x2031, 0x2E32, 0x3320, 0x2020, 0x2020,
                                   0x2020, 0x2020, 0x2020};
    char text[REVISION_TEXT_SIZE];
    IdentityTextFromWords(identity, text);
    EXPECT_STREQ(text, "VARN 1.23           ");

    // The low byte of 0x4300 is NUL, so the text ends at "ABC" and the third word is never used.
    const uint16_t shortIdentity[10] = {0x4142, 0x4300, 0x4445};
    IdentityTextFromWords(shortIdentity, text);
    EXPECT_STREQ(text, "ABC");

    uint16_t boot[20] = {};
    const char *bootText = "BOOT 2.05";
    for (int i = 0; bootText[i]; i++)
        boot[i] = uint16_t(0xAA00 | uint8_t(bootText[i])); // high bytes do not count
    BootCodeFromWords(boot, text);
    EXPECT_STREQ(text, "BOOT 2.05");

    // Twenty non-NUL words give all 20 characters, and the text buffer still ends with a
    // terminator after them.
    for (auto &w : boot)
        w = 'x';
    BootCodeFromWords(boot, text);
    EXPECT_EQ(std::string(text), std::string(20, 'x'));

    const uint16_t device[2] = {0x5843, 0x3935};
    char id[5];
    JtagDeviceText(device, id);
    EXPECT_STREQ(id, "XC95");
    // The control bytes 0x1B and 0x07 show as '.', while the printable bytes are kept.
    const uint16_t controls[2] = {0x1B5B, 0x0741};
    JtagDeviceText(controls, id);
    EXPECT_STREQ(id, ".[.A");
}

TEST(Revision, JtagChainInFourColumns)
{
    // 13 devices: four rows per column, the thirteenth alone in the fourth column.
    const int rows = JtagRowsPerColumn(13);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(RevisionWindowBottom(13), 17);
    // Device d goes on row 13 + d % rows, with its number at column 20 + 10 × (d / rows) and its
    // id three columns further on. Device 11 with 4 rows lands on row 16 at columns 40 and 43.
    const struct { int device; int row; int number; int id; } cells[] = {
        {0, 13, 20, 23}, {3, 16, 20, 23}, {4, 13, 30, 33}, {8, 13, 40, 43}, {11, 16, 40, 43},
        {12, 13, 50, 53},
    };
    for (const auto &c : cells) {
        JtagCell cell = JtagCellPlace(c.device, rows);
        EXPECT_EQ(cell.row, c.row) << c.device;
        EXPECT_EQ(cell.numberColumn, c.number) << c.device;
        EXPECT_EQ(cell.idColumn, c.id) << c.device;
    }
    EXPECT_EQ(JtagRowsPerColumn(0), 0);
    EXPECT_EQ(RevisionWindowBottom(0), 13);
    EXPECT_EQ(JtagRowsPerColumn(1), 1);
    EXPECT_EQ(JtagRowsPerColumn(16), 4);
    EXPECT_EQ(JtagRowsPerColumn(17), 5);
}

TEST(Revision, DeviceCountIsCutToTheWindow)
{
    EXPECT_EQ(JtagDeviceCount(13), 13);
    EXPECT_EQ(JtagDeviceCount(0), 0);
    EXPECT_EQ(JtagDeviceCount(48), 48);
    // The count is capped at 48, which makes 12 rows a column and a bottom of 25. Device 47 then
    // sits on row 24 with its id at column 53.
    EXPECT_EQ(JtagDeviceCount(65535), 48);
    EXPECT_LE(RevisionWindowBottom(JtagDeviceCount(65535)), 25);
    JtagCell last = JtagCellPlace(47, JtagRowsPerColumn(48));
    EXPECT_EQ(last.row, 24);
    EXPECT_EQ(last.idColumn, 53);
}

TEST(Revision, EepromOutcomes)
{
    char buffer[40];
    // A zero answer has no message and returns nullptr. 0xC5C5 has fixed text. Any other answer is
    // written into the caller's buffer as $ followed by four uppercase hex digits.
    EXPECT_EQ(EepromOutcomeText(0, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(EepromOutcomeText(0xC5C5, buffer, sizeof buffer),
                 "Module not equipped with EEPROM");
    EXPECT_STREQ(EepromOutcomeText(1, buffer, sizeof buffer), "Unexpected result $0001");
    EXPECT_STREQ(EepromOutcomeText(0xBEEF, buffer, sizeof buffer), "Unexpected result $BEEF");
}

} // namespace
