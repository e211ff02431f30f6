#include "tools/register_viewer.h"

#include <algorithm>
#include <cstdio>

namespace {

int LastRow(int screenSize)
{
    return VIEWER_FIRST_ROW + screenSize - 1;
}

// Down and Up scroll the block by three registers; a block of fewer rows scrolls by its size
// so that the cursor stays on a row of the block.
int ScrollStep(int screenSize)
{
    return std::min(3, screenSize);
}

// The 16 bits in four groups of four, each group followed by separator (when not 0).
void FormatBits(uint16_t value, char *out, char separator, bool lastSeparator)
{
    int at = 0;
    for (int bit = 15; bit >= 0; bit--) {
        out[at++] = (value >> bit) & 1 ? '1' : '0';
        if (bit % 4 == 0 && (bit > 0 || lastSeparator))
            out[at++] = separator;
    }
    out[at] = '\0';
}

uint32_t ParseHex(const char *text)
{
    uint32_t total = 0;
    for (const char *p = text; *p; p++) {
        char c = *p;
        if (c >= '0' && c <= '9')
            total = (total << 4) | uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            total = (total << 4) | uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            total = (total << 4) | uint32_t(c - 'a' + 10);
    }
    return total;
}

// Decimal digits from p up to the first other character. The total wraps at 32 bits, which
// keeps its low 16 bits exact.
uint32_t ParseDigits(const char *p)
{
    uint32_t total = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        total = total * 10 + uint32_t(*p - '0');
    return total;
}

uint32_t ParseSigned(const char *text)
{
    const char *p = text;
    while (*p == ' ')
        p++;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        p++;
    }
    uint32_t magnitude = ParseDigits(p);
    return negative ? 0u - magnitude : magnitude;
}

uint32_t ParseBits(const char *text)
{
    uint32_t total = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '1')
            total = total * 2 + 1;
        else if (*p == '0')
            total = total * 2;
    }
    return total;
}

} // namespace

void MoveViewer(ViewerPosition &pos, ViewerMove move, int screenSize, uint16_t startingRegister)
{
    int half = (screenSize + 1) / 2;
    switch (move) {
    case VM_DOWN:
        if (++pos.CursorRow > LastRow(screenSize)) {
            pos.CursorRow -= ScrollStep(screenSize);
            pos.TopRegister += ScrollStep(screenSize);
        }
        break;
    case VM_UP:
        if (--pos.CursorRow < VIEWER_FIRST_ROW) {
            pos.CursorRow += ScrollStep(screenSize);
            pos.TopRegister -= ScrollStep(screenSize);
        }
        if (pos.TopRegister < 1) {
            pos.TopRegister = 1;
            pos.CursorRow = VIEWER_FIRST_ROW;
        }
        break;
    case VM_LEFT:
        pos.CursorColumn = std::max(pos.CursorColumn - 1, int(VC_REGSTR));
        break;
    case VM_RIGHT:
        pos.CursorColumn = std::min(pos.CursorColumn + 1, int(VC_BINARY));
        break;
    case VM_PGDN:
        pos.TopRegister += half;
        break;
    case VM_PGUP:
        pos.TopRegister -= half;
        break;
    case VM_HOME:
        pos.TopRegister = startingRegister;
        pos.CursorRow = VIEWER_FIRST_ROW;
        break;
    }
}

void BoundViewer(ViewerPosition &pos, int screenSize)
{
    if (pos.TopRegister < 1) {
        pos.TopRegister = 1;
    } else if (pos.TopRegister + screenSize - 1 > VIEWER_LAST_REGISTER) {
        int32_t highestTop = VIEWER_LAST_REGISTER + 1 - screenSize;
        pos.CursorRow -= int(pos.TopRegister - highestTop);
        pos.TopRegister = highestTop;
    }
    // Also catches a block made smaller (F8) under a cursor on one of its former rows.
    pos.CursorRow = std::clamp(pos.CursorRow, VIEWER_FIRST_ROW, LastRow(screenSize));
}

void EnterViewerRegister(ViewerPosition &pos, uint32_t registerNumber)
{
    int64_t top = int64_t(registerNumber) + VIEWER_FIRST_ROW - pos.CursorRow;
    pos.TopRegister = int32_t(std::clamp<int64_t>(top, 1, VIEWER_LAST_REGISTER));
}

void FormatViewerField(int column, uint16_t value, int32_t registerNumber, bool inputSet,
                       char *out, size_t size)
{
    char bits[24];
    switch (column) {
    case VC_REGSTR:
        std::snprintf(out, size, "%cx%d", inputSet ? '3' : '4', int(registerNumber));
        break;
    case VC_HEX:
        std::snprintf(out, size, " %04X", unsigned(value));
        break;
    case VC_UNSIGN:
        std::snprintf(out, size, " %6u", unsigned(value));
        break;
    case VC_SIGNED:
        std::snprintf(out, size, " %6d", int(int16_t(value)));
        break;
    case VC_BINARY:
        FormatBits(value, bits, ' ', true);
        std::snprintf(out, size, " %s", bits);
        break;
    default:
        std::snprintf(out, size, "%s", "");
        break;
    }
}

void ViewerEditText(int column, uint16_t value, int32_t registerNumber, char *out, size_t size)
{
    char bits[24];
    switch (column) {
    case VC_REGSTR:
        std::snprintf(out, size, "%d", int(registerNumber));
        break;
    case VC_HEX:
        std::snprintf(out, size, "%04X", unsigned(value));
        break;
    case VC_UNSIGN:
    case VC_SIGNED: // the signed entry also starts from the unsigned reading; both store alike
        std::snprintf(out, size, "%u", unsigned(value));
        break;
    case VC_BINARY:
        FormatBits(value, bits, ' ', false);
        std::snprintf(out, size, "%s", bits);
        break;
    default:
        std::snprintf(out, size, "%s", "");
        break;
    }
}

uint32_t ParseViewerRegister(const char *text)
{
    // At most 7 digits reach here; saturate anyway so that no text can wrap to a small number.
    uint64_t total = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; p++)
        total = std::min<uint64_t>(total * 10 + uint64_t(*p - '0'), UINT32_MAX);
    return uint32_t(total);
}

uint16_t ParseViewerValue(int column, const char *text)
{
    switch (column) {
    case VC_HEX:
        return uint16_t(ParseHex(text));
    case VC_UNSIGN:
        return uint16_t(ParseDigits(text));
    case VC_SIGNED:
        return uint16_t(ParseSigned(text));
    case VC_BINARY:
        return uint16_t(ParseBits(text));
    default:
        return 0;
    }
}

bool ViewerReadsStatus(bool inputSet, bool statusRegisters, int32_t topRegister, int screenSize)
{
    // A status block reaching past register 65536 would wrap to the bottom of the address
    // space on a Modbus link and show the wrong registers; such a block is not read.
    return !inputSet && statusRegisters &&
           topRegister + STATUS_REGISTER_OFFSET + screenSize - 1 <= VIEWER_LAST_REGISTER;
}

const char *StatusPlaceholder(bool statusRegisters)
{
    return statusRegisters ? "----" : "    ";
}

int ViewerScreenSize(uint16_t stored)
{
    return stored >= 1 && stored <= VIEWER_MAX_ROWS ? stored : VIEWER_MAX_ROWS;
}
