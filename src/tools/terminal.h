// The terminal emulator: a plain serial terminal on one COM port. Received bytes are shown on
// the console (control bytes and bytes above 0x7E as bracketed hexadecimal codes), typed keys
// are sent, and what is shown can be captured to a text file.
#pragma once
#include <cstddef>
#include <cstdint>

struct LinkHandle;

constexpr int TERMINAL_LINE_SIZE = 80; // typed lines hold at most 79 characters
constexpr int TERMINAL_WIDTH = 80;
constexpr int TERMINAL_WRAP_COLUMN = 77;
constexpr int TERMINAL_CR_WAIT_TICKS = 10; // how long a carriage return waits for its line feed

// Where the terminal's console output goes. The default writes to the console; tests put
// their own writer in.
using TerminalWriter = void (*)(const char *bytes, size_t count);
void SetTerminalWriter(TerminalWriter writer);

// One character of the received traffic's display: to the capture file when one is open, and
// to the console.
void TerminalOutput(char c);

// The terminal's own messages: console only, never captured; "\n" ends a line. A message that
// ends its line leaves the output column at 1.
void TerminalPrint(const char *text);
void TerminalPrintF(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Shows one received byte. After a carriage return the display waits for the next byte: a line
// feed then shows as <0A> and ends the line. When no byte follows within
// TERMINAL_CR_WAIT_TICKS, the caller calls ShowCrTimeout, which ends the line.
void ShowReceivedByte(uint8_t b);
bool CrAwaitingFollower();
void ShowCrTimeout();

// F5: hexadecimal-only display on or off.
void ToggleHexOnly();
bool TerminalHexOnly();
int TerminalColumn();

// F7 and F8: the capture file. CapturePrompt gives the question to ask when no file is open;
// StartCapture takes the answer (empty keeps the last name).
bool CaptureOpen();
void ReportCaptureAlreadyOpen();
const char *CapturePrompt();
void StartCapture(const char *answer);
void StopCapture();
// Writes out what the capture file has buffered, so that nothing waits in memory while the
// terminal is idle.
void FlushCapture();

// Insert: the bytes a typed line of hexadecimal codes sends. Blanks separate the codes and a
// blank after a blank sends 0; only the last two digits of a code count.
struct HexSequence {
    uint8_t bytes[TERMINAL_LINE_SIZE];
    int count = 0;
    int invalid = -1; // the code of the character that ended the scan, or -1
};
void ParseHexSequence(const char *line, HexSequence &out);

// Extended keys, by their PC scan code (the byte after the 0x00 or 0xE0 prefix).
enum TerminalAction {
    TC_IGNORE,
    TC_SEND_SEQUENCE,  // F1 to F4: send their escape sequence
    TC_HEX_ONLY,       // F5
    TC_CAPTURE_START,  // F7
    TC_CAPTURE_STOP,   // F8
    TC_SETTINGS,       // F9
    TC_HEX_SEQUENCE,   // Insert
    TC_LEAVE,          // Ctrl-End
};
TerminalAction TerminalKeyCommand(uint8_t scanCode);

// The byte strings some keys send, searched in order; a zero code ends the table.
struct TerminalKeySequence {
    uint8_t code;
    uint8_t length;
    uint8_t bytes[4];
};
extern const TerminalKeySequence TerminalKeyTable[];
const TerminalKeySequence *FindKeySequence(uint8_t scanCode);

// The line settings of the terminal's port, from the setup record's terminal fields.
struct TerminalLine {
    long baud;
    int dataBits;
    int stopBits;
    int parity; // plain port parity code: 0 none, 1 even, 2 odd
};
TerminalLine TerminalLineSettings();

// How long (in ticks of 10 ms) a write of count bytes may wait: the time they take on the line
// and a second more. A device that takes nothing (a line held up, a far end not reading) must
// not leave the terminal deaf to Ctrl-End; what does not go in that time is dropped, as write
// errors are.
int TerminalWriteTimeLimit(int count, long baud);

// Back to the start state: capture file closed, no path, hex-only off, column 1.
void ResetTerminal();

// The typed line (F7's answer, Insert's codes) ended with Enter: the console goes to a new line.
void EndTypedLine();

// Runs the terminal on the port the setup names; returns the program's link when it ends (the
// link is closed while the terminal uses its port, and opened again afterwards).
LinkHandle *RunTerminal();

// A new setup is loaded: the terminal's port record no longer stands for the setup's port.
void ForgetTerminalPort();

// The "CONFIGURE TERMINAL EMULATOR" form; with save set, changes are offered for saving.
void ConfigureTerminal(int save);
