#include "tools/register_viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>

#include "link/link_config.h"
#include "link/open_link.h"
#include "link/setup_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "proto/register_access.h"
#include "shell/shell.h"
#include "ui/fields.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/screen.h"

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

// ---------------------------------------------------------------------------------------------
// The running viewer.

namespace {

constexpr int HEADER_ROW = 4;
constexpr int MESSAGE_ROW = 25;
constexpr int MESSAGE_COL = 40;
constexpr int MESSAGE_WIDTH = 40;
constexpr int STAT_COL = 55;
constexpr int STAT_WIDTH = 4;
constexpr int KEY_SEEN_ORDINARY = 1;
constexpr int KEY_SEEN_NAVIGATION = 2;
constexpr int RETRY_PAUSE_MS = 100;

constexpr uint16_t CHOICE_YES = 0;
constexpr uint16_t CHOICE_NO = 1;
constexpr uint16_t SET_INPUT = 1;

// Key codes as the line editor's class strings hold them.
#define KS_ENTER "\r"
#define KS_ESC "\x1b"
#define KS_DOWN_UP "\x8a\x8b"
#define KS_LEFT_RIGHT "\x8c\x8d"
#define KS_PAGES "\xba\xbb"
#define KS_HOME "\xb1"
#define KS_F1 "\x91"
#define KS_F8_F9 "\x98\x99"

// Where each radix column sits on a row (the display field, then the entry field), and how
// an entry in it is made.
struct ColumnPlace {
    int col, width;
    int editCol, editWidth;
    const char *allowed;
    const char *terminators;
    uint32_t editFlags;
};

const uint32_t ENTRY_FLAGS = ATTR_HIGHLIGHT | EF_PRESET | EF_REPLACE;
#define VALUE_TERMINATORS KS_ENTER KS_ESC KS_DOWN_UP KS_LEFT_RIGHT KS_PAGES KS_HOME KS_F8_F9

const ColumnPlace Columns[] = {
    {},
    {1, 7, 1, 7, "0-9", VALUE_TERMINATORS KS_F1, ENTRY_FLAGS},
    {9, 6, 10, 6, "0-9A-F", VALUE_TERMINATORS, ENTRY_FLAGS | EF_UPPER},
    {15, 8, 16, 6, "0-9", VALUE_TERMINATORS, ENTRY_FLAGS | EF_UPPER},
    {23, 8, 24, 6, "-0-9", VALUE_TERMINATORS, ENTRY_FLAGS | EF_UPPER},
    // Left and Right move between the bits rather than ending the entry.
    {31, 21, 32, 19, " 01", KS_ENTER KS_ESC KS_DOWN_UP KS_PAGES KS_F8_F9,
     ATTR_HIGHLIGHT | EF_PRESET | EF_ZERO_FILL},
};

struct ViewerRun {
    ViewerPosition pos;
    uint16_t values[VIEWER_MAX_ROWS] = {};
    uint16_t StatusValues[VIEWER_MAX_ROWS] = {};
    uint16_t priority = 0; // "Priority" as it stood when the viewer started
};
ViewerRun Run;

int ScreenSize()
{
    return ViewerScreenSize(Setup.viewerScreenSize);
}

int LastRow()
{
    return VIEWER_FIRST_ROW + ScreenSize() - 1;
}

bool InputSet()
{
    return Setup.viewerRegisterSet == SET_INPUT;
}

bool StatusRegistersOn()
{
    return Setup.viewerStatusRegs == CHOICE_YES;
}

int32_t RegisterOnRow(int row)
{
    return Run.pos.TopRegister + row - VIEWER_FIRST_ROW;
}

bool OnCursor(int row, int column)
{
    return row == Run.pos.CursorRow && column == Run.pos.CursorColumn;
}

// A key typed on the keyboard or pushed ahead and not yet read.
bool KeyPending()
{
    return TypeAheadCount() > 0 || ConsoleKeyWaiting();
}

void WaitForKeyMs(int ms)
{
    if (KeyPending())
        return;
    pollfd keyboard = {ConsoleInputFd(), POLLIN, 0};
    poll(&keyboard, 1, ms);
}

void DrawFrame()
{
    ClearToEos(HEADER_ROW, 1);
    PutText("REGSTR   HEX   UNSIGN  SIGNED         BINARY          STAT", HEADER_ROW, 1, 0, ' ',
            ATTR_REVERSE);
    PutText("CRVD Sy/Max - Modbus", 6, 60, 0, ' ', ATTR_NORMAL);
    PutText(" Register Viewer", 7, 62, 0, ' ', ATTR_NORMAL);
    PutText("Press F2 for Help", 9, 62, 0, ' ', ATTR_NORMAL);
    PutText("F2", 9, 68, 0, ' ', ATTR_HIGHLIGHT);
    PutText("F8 for Register Config", 10, 59, 0, ' ', ATTR_NORMAL);
    PutText("F8", 10, 59, 0, ' ', ATTR_HIGHLIGHT);
    PutText("F9 for Serial Config", 11, 60, 0, ' ', ATTR_NORMAL);
    PutText("F9", 11, 60, 0, ' ', ATTR_HIGHLIGHT);
}

void DrawRegisterField(int row)
{
    char text[16];
    FormatViewerField(VC_REGSTR, 0, RegisterOnRow(row), InputSet(), text, sizeof text);
    const ColumnPlace &place = Columns[VC_REGSTR];
    // Under the cursor the number stands left-aligned, where its entry starts.
    int attr = OnCursor(row, VC_REGSTR) ? ATTR_HIGHLIGHT : ATTR_NORMAL | PT_RIGHT;
    PutText(text, row, place.col, place.width, ' ', attr);
}

void DrawRow(int row)
{
    DrawRegisterField(row);
    uint16_t value = Run.values[row - VIEWER_FIRST_ROW];
    for (int column = VC_HEX; column <= VC_BINARY; column++) {
        char text[32];
        FormatViewerField(column, value, 0, false, text, sizeof text);
        const ColumnPlace &place = Columns[column];
        PutText(text, row, place.col, place.width, ' ',
                OnCursor(row, column) ? ATTR_HIGHLIGHT : ATTR_NORMAL);
    }
}

// Rows below a block made smaller (F8) are cleared.
void ClearUnusedRows()
{
    for (int row = LastRow() + 1; row < VIEWER_FIRST_ROW + VIEWER_MAX_ROWS; row++)
        PutText("", row, 1, STAT_COL + STAT_WIDTH - 1, ' ', ATTR_NORMAL);
}

void DrawStatusValues()
{
    for (int i = 0; i < ScreenSize(); i++)
        PutTextF("%04X", VIEWER_FIRST_ROW + i, STAT_COL, STAT_WIDTH, ' ', ATTR_NORMAL,
                 unsigned(Run.StatusValues[i]));
}

void DrawStatusPlaceholders()
{
    const char *text = StatusPlaceholder(StatusRegistersOn());
    for (int row = VIEWER_FIRST_ROW; row <= LastRow(); row++)
        PutText(text, row, STAT_COL, STAT_WIDTH, ' ',
                row == Run.pos.CursorRow ? ATTR_HIGHLIGHT : ATTR_NORMAL);
}

void DrawErrorRows()
{
    ClearUnusedRows();
    for (int row = VIEWER_FIRST_ROW; row <= LastRow(); row++) {
        // The register numbers are drawn too: after a move they name the block that failed.
        DrawRegisterField(row);
        PutText("ERROR", row, 10, 20, ' ', row == Run.pos.CursorRow ? ATTR_HIGHLIGHT : ATTR_ALERT);
        PutText("", row, 31, 20, ' ', ATTR_NORMAL);
    }
}

void ShowMessage(const char *text, int attr)
{
    PutText(text, MESSAGE_ROW, MESSAGE_COL, MESSAGE_WIDTH, ' ', attr);
}

int ReadBlock()
{
    if (InputSet())
        return ReadInputRegisters(CurrentLink, 0, Run.pos.TopRegister, ScreenSize(), Run.values);
    return ReadRegisters(CurrentLink, Run.pos.TopRegister, ScreenSize(), Run.values);
}

// A key seen during the last transaction, or one waiting now: a fast link may answer before
// its idle routine has looked at the keyboard. The keyboard is looked at once a cycle (each
// look also sends what has been drawn), so a key is acted on within one transaction.
bool KeySeen()
{
    if (LinkKeySeen == 0 && KeyPending())
        LinkKeySeen = KEY_SEEN_ORDINARY;
    return LinkKeySeen != 0;
}

void DrawBlock()
{
    ClearUnusedRows();
    for (int row = VIEWER_FIRST_ROW; row <= LastRow(); row++)
        DrawRow(row);
}

void DrawStatus()
{
    if (ViewerReadsStatus(InputSet(), StatusRegistersOn(), Run.pos.TopRegister, ScreenSize()) &&
        ReadRegisters(CurrentLink, Run.pos.TopRegister + STATUS_REGISTER_OFFSET, ScreenSize(),
                      Run.StatusValues)) {
        DrawStatusValues();
        return;
    }
    if (LinkKeySeen == 0)
        DrawStatusPlaceholders();
}

enum CycleResult { CYCLE_KEY, CYCLE_END };

// Reads and shows the block over and over until a key wants handling. CYCLE_END when the
// device cannot be identified again after an error.
CycleResult PollUntilKey()
{
    for (;;) {
        uint64_t started = MonotonicMs();
        if (ReadBlock()) {
            ShowMessage("", ATTR_NORMAL);
            // A key waiting stops the drawing: it is served first.
            if (KeySeen())
                return CYCLE_KEY;
            DrawBlock();
            DrawStatus();
            if (LinkKeySeen != 0) // a key during the status read
                return CYCLE_KEY;
            continue;
        }
        if (KeySeen()) {
            ShowMessage(LinkErrorText(CurrentLink), ATTR_ALERT);
            return CYCLE_KEY;
        }
        DrawErrorRows();
        if (ShowError(LinkErrorText(CurrentLink)) == 0) {
            LinkKeySeen = KEY_SEEN_NAVIGATION;
            StuffKeys(KS_ESC);
            return CYCLE_KEY;
        }
        if (Setup.viewerIdentify == CHOICE_YES && !IdentifyModule(""))
            return CYCLE_END;
        // A read refused at once (an invalid register for the link, no link at all) is not
        // tried again at full speed when the error window is off: the next try waits a moment
        // or for a key.
        if (MonotonicMs() - started < RETRY_PAUSE_MS)
            WaitForKeyMs(RETRY_PAUSE_MS);
    }
}

// Puts keys in front of whatever is already typed ahead, so that the line editor reads them
// first and the user's later keys keep their order.
void PushKeysFront(const uint8_t *keys, int count)
{
    char pending[TYPE_AHEAD_SIZE + 1];
    int n = 0;
    for (int i = 0; i < count; i++)
        pending[n++] = char(keys[i]);
    while (TypeAheadCount() > 0 && n < TYPE_AHEAD_SIZE)
        pending[n++] = char(NextKey(0));
    pending[n] = '\0';
    StuffKeys(pending);
}

bool StartsEntry(int key)
{
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') ||
           (key >= 'a' && key <= 'z') || key == '-';
}

void WriteValue(uint16_t value)
{
    int32_t reg = RegisterOnRow(Run.pos.CursorRow);
    // The outcome shows in the next read; a failed write is not reported.
    if (InputSet())
        WriteInputRegisters(CurrentLink, reg, 1, &value);
    else
        WriteRegisters(CurrentLink, reg, 1, &value);
}

// Edits the field under the cursor, starting with the typed key; the entry is used (a value
// written, a register number moving the block) before the key that ended it is returned.
int EditUnderCursor(int firstKey)
{
    int column = Run.pos.CursorColumn;
    const ColumnPlace &place = Columns[column];
    int row = Run.pos.CursorRow;
    char text[24];
    ViewerEditText(column, Run.values[row - VIEWER_FIRST_ROW], RegisterOnRow(row), text,
                   sizeof text);
    if (column == VC_BINARY) {
        // The entry starts on the most significant bit, which the typed key overwrites.
        const uint8_t keys[] = {uint8_t(K_HOME), uint8_t(firstKey)};
        PushKeysFront(keys, 2);
    } else {
        const uint8_t keys[] = {uint8_t(firstKey)};
        PushKeysFront(keys, 1);
    }
    int key = EditLine(text, row, place.editCol, place.editWidth, ' ', place.allowed,
                       place.terminators, place.editFlags);
    if (column == VC_REGSTR)
        EnterViewerRegister(Run.pos, ParseViewerRegister(text));
    else
        WriteValue(ParseViewerValue(column, text));
    return key;
}

// The link's "Error Check" choice, and the priority the viewer started with.
void ApplyLinkOptions()
{
    SetLinkOptions(CurrentLink, Setup.errorCheck, Run.priority);
}

bool ViewerMoveOf(int key, ViewerMove &move)
{
    switch (key) {
    case K_DOWN: move = VM_DOWN; return true;
    case K_UP: move = VM_UP; return true;
    case K_LEFT: move = VM_LEFT; return true;
    case K_RIGHT: move = VM_RIGHT; return true;
    case K_PGDN: move = VM_PGDN; return true;
    case K_PGUP: move = VM_PGUP; return true;
    case K_HOME: move = VM_HOME; return true;
    default: return false;
    }
}

enum KeyResult { KEY_GO_ON, KEY_END };

KeyResult HandleKey()
{
    int key = GetKey();
    if (StartsEntry(key))
        key = EditUnderCursor(key);
    KeyResult result = KEY_GO_ON;
    ViewerMove move;
    if (ViewerMoveOf(key, move)) {
        MoveViewer(Run.pos, move, ScreenSize(), Setup.viewerStartRegister);
    } else if (key == K_F8) {
        ConfigureRegisterViewer(1);
    } else if (key == K_F9) {
        CurrentLink = ConfigureLink();
        if (CurrentLink)
            SetIdleCallback(CurrentLink, LinkIdle, 0);
        // A link opened anew runs with the plain check and no priority; a device that wants
        // CRC would refuse every read. The new "Error Check" choice counts from here on.
        ApplyLinkOptions();
        if (Setup.viewerIdentify == CHOICE_YES && !IdentifyModule(""))
            result = KEY_END;
    } else if (key == K_ESC) {
        result = KEY_END;
    }
    BoundViewer(Run.pos, ScreenSize());
    return result;
}

int ShowViewerHelp(int, int)
{
    static const struct { int row; const char *text; } lines[] = {
        {8, "Up and Down arrows to select register,"},
        {9, "Page Up and Page Down to change by 10,"},
        {10, "Left and Right arrows to select radix,"},
        {11, "0..9, A..F to enter new value,"},
        {12, "ENTER to update without moving,"},
        {13, "F10 to acknowledge error,"},
        {15, "When on the BINARY field, use left"},
        {16, "and right arrows to select the desired"},
        {17, "bit and enter '0' or '1'."},
        {18, "F9 to change link setup"},
        {19, "ESC to exit Register Viewer."},
        {21, "Press any key to close help window."},
    };
    WindowSave *window = OpenWindow(6, 38, 22, 79, "REGISTER VIEWER HELP");
    for (const auto &line : lines)
        PutText(line.text, line.row, 40, 0, ' ', ATTR_NORMAL);
    GetKey();
    CloseWindow(&window);
    LinkKeySeen = 0;
    StuffKeys(KS_ENTER); // the interrupted key read returns and polling goes on
    return 0;
}

// Entry: the stored settings brought into range, the screen, the link's options.
void EnterViewer()
{
    Setup.viewerScreenSize = uint16_t(ScreenSize());
    DrawFrame();
    AddHotKey(K_F2, ShowViewerHelp);
    if (CurrentLink)
        SetIdleCallback(CurrentLink, LinkIdle, 0);
    if (Setup.viewerStartRegister == 0)
        Setup.viewerStartRegister = 1;
    if (Setup.viewerPriority || Setup.LinkType == LT_MODBUS_RTU ||
        Setup.LinkType == LT_MODBUS_ASCII)
        Setup.viewerStatusRegs = CHOICE_NO; // status registers are a Sy/Max matter
    Run = ViewerRun{};
    Run.priority = Setup.viewerPriority;
    ApplyLinkOptions();
    Run.pos.TopRegister = Setup.viewerStartRegister;
    BoundViewer(Run.pos, ScreenSize());
}

void LeaveViewer()
{
    RemoveHotKey(K_F2);
    ClearToEos(HEADER_ROW, 1);
    SetLinkOptions(CurrentLink, Setup.errorCheck, 0);
}

} // namespace

LinkHandle *RunRegisterViewer()
{
    EnterViewer();
    if (Setup.viewerIdentify != CHOICE_YES || IdentifyModule("")) {
        for (;;) {
            LinkKeySeen = 0;
            if (PollUntilKey() == CYCLE_END || HandleKey() == KEY_END)
                break;
        }
    }
    LeaveViewer();
    return CurrentLink;
}

void ResetRegisterViewer()
{
    Run = ViewerRun{};
}

// ---------------------------------------------------------------------------------------------
// The configuration form.

namespace {

const char *const PriorityWords[] = {"Non-Priority", "Priority", nullptr};
const char *const YesNoWords[] = {"YES", "NO", nullptr};
const char *const RegisterSetWords[] = {"4x", "3x", nullptr};

// The form's messages are shown whatever "Trap Errors" says: they are about the value just
// typed, not about the link.
int CheckScreenSize(void *value, int, const FieldDef *)
{
    uint16_t &size = *static_cast<uint16_t *>(value);
    if (size > VIEWER_MAX_ROWS) {
        ShowErrorBox("Register Viewer size must be <= 20");
        size = VIEWER_MAX_ROWS;
        return 0;
    }
    if (size < 1) {
        ShowErrorBox("Register Viewer size must be >= 1");
        size = 1;
        return 0;
    }
    return 1;
}

int CheckStartRegister(void *value, int, const FieldDef *)
{
    uint16_t &start = *static_cast<uint16_t *>(value);
    if (int16_t(start) < 1) {
        ShowErrorBox("Register Viewer start must be >= 1");
        start = 1;
        return 0;
    }
    return 1;
}

} // namespace

void ConfigureRegisterViewer(int save)
{
    constexpr int FIELD_COL = 48;
    constexpr int FIRST = 0, LAST = 5;
    const uint32_t colour = ATTR_HIGHLIGHT;
    const FieldDef fields[] = {
        {7, FIELD_COL, 12, DT_CHOICE, &Setup.viewerPriority, PriorityWords, nullptr, colour},
        {8, FIELD_COL, 3, DT_CHOICE, &Setup.viewerStatusRegs, YesNoWords, nullptr, colour},
        {9, FIELD_COL, 2, DT_UINT16, &Setup.viewerScreenSize, nullptr, CheckScreenSize, colour},
        {10, FIELD_COL, 4, DT_UINT16, &Setup.viewerStartRegister, nullptr, CheckStartRegister,
         colour},
        {11, FIELD_COL, 3, DT_CHOICE, &Setup.viewerRegisterSet, RegisterSetWords, nullptr,
         colour},
        {12, FIELD_COL, 3, DT_CHOICE, &Setup.viewerIdentify, YesNoWords, nullptr, colour},
    };
    const LabelDef labels[] = {
        {7, 30, "         Priority", ATTR_NORMAL},
        {8, 30, " Status Registers", ATTR_NORMAL},
        {9, 30, "      Screen Size", ATTR_NORMAL},
        {10, 30, "Starting Register", ATTR_NORMAL},
        {11, 30, "     Register Set", ATTR_NORMAL},
        {12, 30, "  Identify Module", ATTR_NORMAL},
        {0, 0, nullptr, 0},
    };
    WindowSave *window = OpenWindow(6, 28, 13, 61, "CONFIGURE REGISTER VIEWER");
    SetupRecord before = Setup;
    ShowLabels(labels);
    ShowFields(fields, FIRST, LAST, 0);
    int start = FIRST;
    for (;;) {
        int key = EditFields(fields, FIRST, LAST, start, KS_ENTER KS_ESC KS_DOWN_UP KS_F1,
                             EF_PRESET | EF_REPLACE);
        if (key == K_UP) { // Up on the first field goes round to the last
            start = LAST;
            continue;
        }
        if (key == K_ESC) {
            AbandonSetupEdit(before);
            break;
        }
        if (save) // Enter or Down on the last field
            SaveSetup();
        break;
    }
    CloseWindow(&window);
}
