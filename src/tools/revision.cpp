/*
 * Reads the module's identity text, its boot code and the identifications of the devices on its
 * JTAG chain over the link, and shows them in a window. It also writes the EEPROM copy command and
 * reads that register back to report the outcome. Pure helpers turn register words into shown text
 * and place each chain device in a four-column grid, and the commands call them.
 * ModuleIdentityText and BootCodeText return static buffers, so each call overwrites the text that
 * the previous call returned.
 */
#include "tools/revision.h"

#include <algorithm>
#include <cstdio>

#include "proto/register_access.h"
#include "shell/shell.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/screen.h"

namespace {

constexpr int JTAG_FIRST_ROW = 13;
constexpr int JTAG_NUMBER_COLUMN = 20;
constexpr int JTAG_ID_COLUMN = 23;
constexpr int JTAG_COLUMN_WIDTH = 10;

// Characters from the module go on the screen: control characters are shown as dots, a zero
// ends the text.
char Shown(uint8_t c)
{
    // Bytes below 0x20 and DEL become '.', and bytes above 0x7F pass through unchanged.
    return c < 0x20 || c == 0x7F ? '.' : char(c);
}

// Builds a text from bytes up to the first zero.
void TextFromBytes(const uint8_t *bytes, int count, char *out)
{
    // out must hold count + 1 characters: when there is no zero byte, all count bytes are copied
    // and the terminator goes at out[count].
    int n = 0;
    while (n < count && bytes[n] != 0) {
        out[n] = Shown(bytes[n]);
        n++;
    }
    out[n] = '\0';
}

} // namespace

bool IdentityCheckPasses(uint16_t checkWord)
{
    // The low 4 bits are ignored: 0x9993 & 0xFFF0 gives 0x9990 and passes, while 0x99A0 fails.
    return (checkWord & 0xFFF0) == IDENTITY_SIGNATURE;
}

void IdentityTextFromWords(const uint16_t words[10], char out[REVISION_TEXT_SIZE])
{
    // Only the first 10 of the 11 registers read are used. The high byte comes first, so 0x4142
    // gives "AB".
    uint8_t bytes[20];
    for (int i = 0; i < 10; i++) {
        bytes[2 * i] = uint8_t(words[i] >> 8);
        bytes[2 * i + 1] = uint8_t(words[i]);
    }
    TextFromBytes(bytes, 20, out);
}

void BootCodeFromWords(const uint16_t words[20], char out[REVISION_TEXT_SIZE])
{
    uint8_t bytes[20];
    // The high byte of each word is dropped, and only 20 of the 21 words read are used. For
    // example, 0x0141 gives 'A'.
    for (int i = 0; i < 20; i++)
        bytes[i] = uint8_t(words[i]);
    TextFromBytes(bytes, 20, out);
}

void JtagDeviceText(const uint16_t words[2], char out[5])
{
    const uint8_t bytes[4] = {uint8_t(words[0] >> 8), uint8_t(words[0]), uint8_t(words[1] >> 8),
                              uint8_t(words[1])};
    TextFromBytes(bytes, 4, out);
}

int JtagDeviceCount(int countRead)
{
    // Counts above 48 are cut to 48, so a count of 60 shows 48 devices.
    return std::clamp(countRead, 0, JTAG_MAX_DEVICES);
}

int JtagRowsPerColumn(int devices)
{
    // Ceiling division: 13 devices give (13 + 3) / 4 = 4 rows.
    return (devices + JTAG_COLUMNS - 1) / JTAG_COLUMNS;
}

JtagCell JtagCellPlace(int device, int rowsPerColumn)
{
    // A column is filled top to bottom before the next one starts. With 4 rows, device index 5
    // lands in column 1 on row 14, with its number at screen column 30 and its identification at
    // 33.
    int column = device / rowsPerColumn;
    JtagCell cell;
    cell.row = JTAG_FIRST_ROW + device % rowsPerColumn;
    cell.numberColumn = JTAG_NUMBER_COLUMN + JTAG_COLUMN_WIDTH * column;
    cell.idColumn = JTAG_ID_COLUMN + JTAG_COLUMN_WIDTH * column;
    return cell;
}

int RevisionWindowBottom(int devices)
{
    // For 13 devices the bottom is 4 + 13 = 17, one row below the last device row, 16.
    return JtagRowsPerColumn(devices) + JTAG_FIRST_ROW;
}

const char *EepromOutcomeText(uint16_t readBack, char *buffer, size_t size)
{
    if (readBack == 0)
        return nullptr;
    // When the register still holds the command, the module did not act on it. Any other non-zero
    // value is formatted, so 0x1234 gives "Unexpected result $1234".
    if (readBack == EEPROM_COPY_COMMAND)
        return "Module not equipped with EEPROM";
    std::snprintf(buffer, size, "Unexpected result $%04X", unsigned(readBack));
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// The commands.

namespace {

char IdentityText[REVISION_TEXT_SIZE];
char BootText[REVISION_TEXT_SIZE];

void DrawDevices(int devices)
{
    int rows = JtagRowsPerColumn(devices);
    for (int d = 0; d < devices; d++) {
        JtagCell cell = JtagCellPlace(d, rows);
        PutTextF("%2i", cell.row, cell.numberColumn, 0, ' ', ATTR_NORMAL, d + 1);
        // A device whose identification cannot be read shows blanks.
        uint16_t words[2] = {};
        // Device d uses offsets 1 + 2d and 2 + 2d, because offset 0 holds the count. The words
        // start at zero, so a failed read yields an empty text.
        ReadGeneralReference(CurrentLink, JTAG_FILE, 1 + 2 * d, 2, words);
        char id[5];
        JtagDeviceText(words, id);
        PutText(id, cell.row, cell.idColumn, 0, ' ', ATTR_HIGHLIGHT);
    }
}

void WaitForEnterOrEsc()
{
    for (;;) {
        int key = GetKey();
        if (key == K_ENTER || key == K_ESC)
            return;
        Beep();
    }
}

} // namespace

const char *ModuleIdentityText(LinkHandle *link)
{
    uint16_t check = 0;
    uint16_t words[IDENTITY_TEXT_REGISTERS] = {};
    // The text registers are read only after the check word passes, and any failure gives
    // "Unknown".
    if (!ReadRegisters(link, IDENTITY_CHECK_REGISTER, 1, &check) ||
        !IdentityCheckPasses(check) ||
        !ReadRegisters(link, IDENTITY_TEXT_REGISTER, IDENTITY_TEXT_REGISTERS, words)) {
        std::snprintf(IdentityText, sizeof IdentityText, "Unknown");
        return IdentityText;
    }
    IdentityTextFromWords(words, IdentityText);
    return IdentityText;
}

const char *BootCodeText(LinkHandle *link)
{
    uint16_t words[BOOT_CODE_WORDS] = {};
    // The read's result is ignored: zeroed words give an empty boot code text.
    ReadGeneralReference(link, BOOT_CODE_FILE, BOOT_CODE_RECORD, BOOT_CODE_WORDS, words);
    BootCodeFromWords(words, BootText);
    return BootText;
}

void ShowModuleRevisions()
{
    uint16_t countRead = JTAG_DEFAULT_DEVICES;
    // A failed read sets the count back to the default of 13.
    if (!ReadGeneralReference(CurrentLink, JTAG_FILE, 0, 1, &countRead))
        countRead = JTAG_DEFAULT_DEVICES;
    int devices = JtagDeviceCount(countRead);
    WindowSave *window =
        OpenWindow(8, 18, RevisionWindowBottom(devices), 60, " Module Revisions ");
    PutText("        Module ID:", 9, 20, 0, ' ', ATTR_NORMAL);
    PutText("        Boot Code:", 10, 20, 0, ' ', ATTR_NORMAL);
    PutText("  Device JTAG Chain  ", 12, 29, 0, ' ', ATTR_REVERSE);
    PutText(ModuleIdentityText(CurrentLink), 9, 40, 0, ' ', ATTR_HIGHLIGHT);
    PutText(BootCodeText(CurrentLink), 10, 40, 0, ' ', ATTR_HIGHLIGHT);
    DrawDevices(devices);
    WaitForEnterOrEsc();
    StuffKeys("\r");
    CloseWindow(&window);
}

void WriteSetupToEeprom()
{
    WindowSave *window = OpenWindow(10, 18, 13, 62, "WRITE SETUP TO EEPROM");
    uint16_t command = EEPROM_COPY_COMMAND;
    uint16_t readBack = 0;
    char text[40];
    // Only the first failing step is reported. A zero read back shows no message.
    if (!WriteRegisters(CurrentLink, EEPROM_COMMAND_REGISTER, 1, &command)) {
        ShowError("Unable to write 8174");
    } else if (!ReadRegisters(CurrentLink, EEPROM_COMMAND_REGISTER, 1, &readBack)) {
        ShowError("Unable to read 8174");
    } else if (const char *outcome = EepromOutcomeText(readBack, text, sizeof text)) {
        ShowErrorBox(outcome);
    }
    CloseWindow(&window);
}
