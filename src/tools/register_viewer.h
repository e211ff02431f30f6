// The register viewer: a live display of up to 20 consecutive registers of the device on the
// link, each shown in four radixes, with entry of a new value in any of them.
#pragma once
#include <cstddef>
#include <cstdint>

struct LinkHandle;

constexpr int VIEWER_MAX_ROWS = 20;
constexpr int VIEWER_FIRST_ROW = 5;           // screen row of the first register
constexpr int32_t VIEWER_LAST_REGISTER = 65536;
constexpr int32_t STATUS_REGISTER_OFFSET = 10000; // status register of n is n + 10000

// Radix columns, left to right.
enum ViewerColumn { VC_REGSTR = 1, VC_HEX, VC_UNSIGN, VC_SIGNED, VC_BINARY };

// Where the viewer stands: the register on the first row, the cursor's screen row and column.
struct ViewerPosition {
    int32_t TopRegister = 1;
    int CursorRow = VIEWER_FIRST_ROW;
    int CursorColumn = VC_HEX;
};

// The moves the cursor keys make.
enum ViewerMove { VM_DOWN, VM_UP, VM_LEFT, VM_RIGHT, VM_PGDN, VM_PGUP, VM_HOME };

// Applies one move for a block of screenSize rows; Home goes to startingRegister. The bounds of
// BoundViewer are applied afterwards, as after every key.
void MoveViewer(ViewerPosition &pos, ViewerMove move, int screenSize, uint16_t startingRegister);

// Keeps the block within registers 1..65536; when the block is pulled back from the top end
// the cursor follows the registers it was on, as far as the rows allow.
void BoundViewer(ViewerPosition &pos, int screenSize);

// A register number typed in the REGSTR column: that register comes onto the cursor row where
// the range allows.
void EnterViewerRegister(ViewerPosition &pos, uint32_t registerNumber);

// The screen text of one field of a row: REGSTR "4x12" or "3x12", HEX " 00FF", UNSIGN
// "    255", SIGNED "   -1", BINARY " 0000 0000 1111 1111 ".
void FormatViewerField(int column, uint16_t value, int32_t registerNumber, bool inputSet,
                       char *out, size_t size);

// The text an entry in the column starts from.
void ViewerEditText(int column, uint16_t value, int32_t registerNumber, char *out, size_t size);

// The register number typed in the REGSTR column.
uint32_t ParseViewerRegister(const char *text);

// The value typed in a value column, as the 16-bit word written to the device: FFFF in HEX,
// 65535 in UNSIGN and -1 in SIGNED all give 0xFFFF; larger numbers keep their low 16 bits.
uint16_t ParseViewerValue(int column, const char *text);

// Whether the viewer reads status registers for the block: holding registers with "Status
// Registers" on, and only while the whole status block lies within the register range.
bool ViewerReadsStatus(bool inputSet, bool statusRegisters, int32_t topRegister, int screenSize);

// The STAT column when no status values are shown: "----" when status registers are on (the
// read was not possible), blanks when they are off.
const char *StatusPlaceholder(bool statusRegisters);

// Brings a stored screen size into range: anything outside 1..20 becomes 20.
int ViewerScreenSize(uint16_t stored);

// Runs the viewer on CurrentLink until Esc; returns the link that is current when it ends (F9
// may have replaced it).
LinkHandle *RunRegisterViewer();

// The "CONFIGURE REGISTER VIEWER" form; with save set, leaving it on the last field offers to
// save the setup.
void ConfigureRegisterViewer(int save);

// Back to the start state: no values read, the cursor on the first register.
void ResetRegisterViewer();
