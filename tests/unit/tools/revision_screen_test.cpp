/*
 * Runs the revision commands against the fake module that ToolScreenTest opens as CurrentLink.
 * Before each call a test loads the module's holding registers and files, then queues keys that
 * start with the snapshot key, so the screen is recorded while the command waits. The window's
 * text is then read from that snapshot, and its removal from the live screen. The EEPROM test
 * steers the fake's answer, write refusal and silence to reach each outcome message.
 */
#include "tools/revision.h"

#include <gtest/gtest.h>

#include "screen_support.h"

namespace {

uint16_t Chars(char a, char b)
{
    // Packs two characters into one word, the first in the high byte. The uint8_t casts keep a
    // char above 0x7F from sign-extending into the other byte.
    return uint16_t(uint8_t(a) << 8 | uint8_t(b));
}

class RevisionScreenTest : public ToolScreenTest {
protected:
    void SetIdentity(uint16_t check, const char *text)
    {
        // The check word goes to holding register 8188, and the 20 characters of text go two per
        // register into 8177 to 8186. Text must therefore hold at least 20 characters.
        module.SetHolding(8188, check);
        for (int i = 0; i < 10; i++)
            module.SetHolding(8177 + i, Chars(text[2 * i], text[2 * i + 1]));
    }
};

TEST_F(RevisionScreenTest, ShowsIdentityBootCodeAndTheChainInFourColumns)
{
    SetIdentity(0x9993, "VARN 2.10           ");
    // The boot code is one character per word, in the low byte, placed at offset 512 of file 128.
    // File 60100 holds the device count at word 0, and device d holds its two words from word 1 +
    // 2d.
    std::vector<uint16_t> boot(21, 0);
    const char bootText[] = "BOOT 1.07";
    for (size_t i = 0; i + 1 < sizeof bootText; i++)
        boot[i] = uint8_t(bootText[i]);
    module.SetFile(128, 512, boot);
    module.SetFile(60100, 0, {13});
    for (int d = 0; d < 13; d++)
        module.SetFile(60100, 1 + 2 * d, {Chars('D', char('A' + d)), Chars('0', '1')});

    // The snapshot is taken first, while the window is open. The "x" then draws one bell, and
    // Enter closes the window and is left typed ahead for the menu.
    Keys(std::string(1, SNAPSHOT_KEY) + "x\r");
    ShowModuleRevisions();

    ASSERT_EQ(Snapshots().size(), 1u);
    EXPECT_EQ(Shot(0, 8, 18, 43).find(" Module Revisions "), 12u);
    EXPECT_EQ(Shot(0, 9, 20, 29), "        Module ID:  VARN 2.10");
    EXPECT_EQ(Shot(0, 10, 20, 29), "        Boot Code:  BOOT 1.07");
    EXPECT_EQ(Shot(0, 12, 29, 21), "  Device JTAG Chain  ");
    EXPECT_EQ(Shot(0, 13, 20, 37), " 1 DA01    5 DE01    9 DI01   13 DM01");
    EXPECT_EQ(Shot(0, 16, 20, 28), " 4 DD01    8 DH01   12 DL01 ");
    EXPECT_EQ(Shot(0, 14, 50, 6), "      ");
    EXPECT_EQ(uint8_t(Shot(0, 17, 18, 1)[0]), 0xC8); // the window's bottom left corner
    EXPECT_EQ(Bells(), 1);                          // for the "x"
    EXPECT_EQ(TypeAheadCount(), 1);                 // Enter typed ahead for the menu
    EXPECT_EQ(Row(9, 20, 18), std::string(18, ' ')); // the window is gone
}

TEST_F(RevisionScreenTest, UnreadableIdentityAndChainFallBack)
{
    // 0x9980 fails the identity check, so the identity reads "Unknown" even though the text is
    // valid.
    SetIdentity(0x9980, "VARN 2.10           ");
    Keys(std::string(1, SNAPSHOT_KEY) + "\x1b");
    ShowModuleRevisions();
    ASSERT_EQ(Snapshots().size(), 1u);
    EXPECT_EQ(Shot(0, 9, 40, 8), "Unknown ");
    EXPECT_EQ(Shot(0, 10, 40, 20), std::string(20, ' ')); // no boot code: blanks
    // No device count: 13 devices are assumed, their identifications blank.
    EXPECT_EQ(Shot(0, 13, 20, 34), " 1         5         9        13  ");
    EXPECT_EQ(uint8_t(Shot(0, 17, 18, 1)[0]), 0xC8);
}

TEST_F(RevisionScreenTest, IdentityNeedsTheCheckWordAndTheText)
{
    // A NUL inside the registers ends the identity text early.
    SetIdentity(0x999F, "BOXA 3.00\0          ");
    EXPECT_STREQ(ModuleIdentityText(CurrentLink), "BOXA 3.00");
    SetIdentity(0x1990, "BOXA 3.00           ");
    EXPECT_STREQ(ModuleIdentityText(CurrentLink), "Unknown");
    module.Mute(true);
    EXPECT_STREQ(ModuleIdentityText(nullptr), "Unknown");
}

TEST_F(RevisionScreenTest, EepromWriteOutcomes)
{
    SetSerialParams(CurrentLink, 9600, 0, 1, 20, 8); // a silent module is given up quickly
    const struct { int answer; bool refuse; bool silentAfterWrite; const char *message; } cases[] = {
        {0, false, false, nullptr},
        {0xC5C5, false, false, "Module not equipped with EEPROM"},
        {1, false, false, "Unexpected result $0001"},
        {0, true, false, "Unable to write 8174"},
        {0, false, true, "Unable to read 8174"}, // last: the module stays silent
    };
    // Each case clears the snapshots and sets the fake's answer and write refusal. The silent case
    // mutes the module from the request after the next one, and it runs last because the muting is
    // not undone.
    for (const auto &c : cases) {
        Snapshots().clear();
        module.SetCommandAnswer(c.answer);
        module.RefuseWrites(c.refuse);
        if (c.silentAfterWrite)
            module.MuteAfter(module.Requests() + 1);
        // Only a failure opens a message that waits for a key, so only those cases queue a
        // snapshot and then F10 to dismiss it.
        if (c.message)
            Keys(std::string(1, SNAPSHOT_KEY) + TERM_F10);
        WriteSetupToEeprom();
        // Zero here means the command asked for no more keys than were queued.
        EXPECT_EQ(FakeConsoleStarved(), 0);
        if (!c.message) {
            EXPECT_TRUE(Snapshots().empty());
            EXPECT_EQ(module.Holding(8174), 0);
            continue;
        }
        ASSERT_EQ(Snapshots().size(), 1u) << c.message;
        EXPECT_NE(Shot(0, 23).find(c.message), std::string::npos) << Shot(0, 23);
        EXPECT_NE(Shot(0, 10).find("WRITE SETUP TO EEPROM"), std::string::npos);
        EXPECT_EQ(Row(10, 18, 45), std::string(45, ' ')); // closed afterwards
    }
}

} // namespace
