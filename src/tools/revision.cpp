#include "tools/revision.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int JTAG_FIRST_ROW = 13;
constexpr int JTAG_NUMBER_COLUMN = 20;
constexpr int JTAG_ID_COLUMN = 23;
constexpr int JTAG_COLUMN_WIDTH = 10;

// Characters from the module go on the screen: control characters are shown as dots, a zero
// ends the text.
char Shown(uint8_t c)
{
    return c < 0x20 || c == 0x7F ? '.' : char(c);
}

// Builds a text from bytes up to the first zero.
void TextFromBytes(const uint8_t *bytes, int count, char *out)
{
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
    return (checkWord & 0xFFF0) == IDENTITY_SIGNATURE;
}

void IdentityTextFromWords(const uint16_t words[10], char out[REVISION_TEXT_SIZE])
{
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
    return std::clamp(countRead, 0, JTAG_MAX_DEVICES);
}

int JtagRowsPerColumn(int devices)
{
    return (devices + JTAG_COLUMNS - 1) / JTAG_COLUMNS;
}

JtagCell JtagCellPlace(int device, int rowsPerColumn)
{
    int column = device / rowsPerColumn;
    JtagCell cell;
    cell.row = JTAG_FIRST_ROW + device % rowsPerColumn;
    cell.numberColumn = JTAG_NUMBER_COLUMN + JTAG_COLUMN_WIDTH * column;
    cell.idColumn = JTAG_ID_COLUMN + JTAG_COLUMN_WIDTH * column;
    return cell;
}

int RevisionWindowBottom(int devices)
{
    return JtagRowsPerColumn(devices) + JTAG_FIRST_ROW;
}

const char *EepromOutcomeText(uint16_t readBack, char *buffer, size_t size)
{
    if (readBack == 0)
        return nullptr;
    if (readBack == EEPROM_COPY_COMMAND)
        return "Module not equipped with EEPROM";
    std::snprintf(buffer, size, "Unexpected result $%04X", unsigned(readBack));
    return buffer;
}
