#include "tools/terminal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "link/setup_record.h"

namespace {

void WriteToConsole(const char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a console that cannot be written to takes nothing more
        bytes += n;
        count -= size_t(n);
    }
}

TerminalWriter Writer = WriteToConsole;
bool HexOnly = false;
int Column = 1;
bool AwaitingCrFollower = false; // a carriage return was shown and its follower is awaited
FILE *CaptureFile = nullptr;
char CapturePath[TERMINAL_LINE_SIZE] = "";

const char HexDigits[] = "0123456789ABCDEF";

void OutputText(const char *text)
{
    for (; *text; text++)
        TerminalOutput(*text);
}

void OutputCrLf()
{
    OutputText("\r\n");
}

void OutputCode(uint8_t b)
{
    const char code[] = {'<', HexDigits[b >> 4], HexDigits[b & 15], '>', '\0'};
    OutputText(code);
}

bool Printable(uint8_t b)
{
    return b >= 0x20 && b <= 0x7E;
}

void ShowHexOnly(uint8_t b)
{
    const char code[] = {' ', HexDigits[b >> 4], HexDigits[b & 15], '\0'};
    OutputText(code);
    Column += 3;
    if (Column > TERMINAL_WRAP_COLUMN) {
        OutputCrLf();
        Column = 1;
    }
}

// Ends the current line when a bracketed code would not fit on it.
void BreakBeforeCode()
{
    if (Column > TERMINAL_WRAP_COLUMN) {
        OutputCrLf();
        Column = 1;
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The rates the terminal's baud rate setting chooses from; 134.5 baud is run at 135.
const long TerminalRates[] = {50,   75,   110,  135,  150,  300,   600,   1200,
                              1800, 2400, 3600, 4800, 7200, 9600, 14400, 19200};
constexpr int DEFAULT_RATE_INDEX = 13; // 9600

void ShowByteAfterCr(uint8_t c);

} // namespace

void SetTerminalWriter(TerminalWriter writer)
{
    Writer = writer ? writer : WriteToConsole;
}

void TerminalOutput(char c)
{
    if (CaptureFile)
        std::fputc(c, CaptureFile);
    Writer(&c, 1);
}

void TerminalPrint(const char *text)
{
    // The console does no output translation, so each line end is written as CR LF.
    const char *start = text;
    for (const char *p = text; *p; p++) {
        if (*p != '\n')
            continue;
        Writer(start, size_t(p - start));
        Writer("\r\n", 2);
        start = p + 1;
    }
    Writer(start, std::strlen(start));
}

void TerminalPrintF(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TerminalPrint(text);
}

void ShowReceivedByte(uint8_t b)
{
    if (AwaitingCrFollower) {
        AwaitingCrFollower = false;
        ShowByteAfterCr(b);
        return;
    }
    if (HexOnly) {
        ShowHexOnly(b);
        return;
    }
    if (Printable(b)) {
        TerminalOutput(char(b));
        if (++Column > TERMINAL_WIDTH)
            Column -= TERMINAL_WIDTH;
        return;
    }
    BreakBeforeCode();
    OutputCode(b);
    Column += 4;
    if (Column > TERMINAL_WIDTH)
        Column -= TERMINAL_WIDTH;
    // A carriage return that ends exactly at the right edge still waits for its line feed, so
    // that a CR LF pair ends the line wherever it falls.
    AwaitingCrFollower = b == 0x0D;
}

bool CrAwaitingFollower()
{
    return AwaitingCrFollower;
}

void ShowCrTimeout()
{
    if (!AwaitingCrFollower)
        return;
    AwaitingCrFollower = false;
    OutputCrLf();
    Column = 1;
}

namespace {

void ShowByteAfterCr(uint8_t c)
{
    if (c == 0x0A) {
        BreakBeforeCode();
        OutputCode(c);
        OutputCrLf();
        Column = 1;
        return;
    }
    OutputCrLf();
    if (Printable(c)) {
        TerminalOutput(char(c));
        Column = 2;
    } else {
        OutputCode(c);
        Column = 5;
    }
}

} // namespace

void ToggleHexOnly()
{
    OutputCrLf();
    HexOnly = !HexOnly;
    TerminalPrintF("\nHEX %s\n", HexOnly ? "ON" : "OFF");
    Column = 1;
}

bool TerminalHexOnly()
{
    return HexOnly;
}

int TerminalColumn()
{
    return Column;
}

bool CaptureOpen()
{
    return CaptureFile != nullptr;
}

void ReportCaptureAlreadyOpen()
{
    TerminalPrintF("\nCapture file: \"%s\" already open. Type F8 to close.\n", CapturePath);
    Column = 1;
}

const char *CapturePrompt()
{
    static char prompt[TERMINAL_LINE_SIZE + 32];
    if (CapturePath[0])
        std::snprintf(prompt, sizeof prompt, "\nCapture to file (CR=\"%s\")? ", CapturePath);
    else
        std::snprintf(prompt, sizeof prompt, "\nCapture to file? ");
    return prompt;
}

void StartCapture(const char *answer)
{
    if (answer[0])
        std::snprintf(CapturePath, sizeof CapturePath, "%s", answer);
    CaptureFile = std::fopen(CapturePath, "wb");
    if (CaptureFile)
        TerminalPrintF("Copying output to: \"%s\". Type F8 to end capture.\n", CapturePath);
    else
        TerminalPrintF("Unable to open file: \"%s\" for write.\n", CapturePath);
    Column = 1;
}

void StopCapture()
{
    if (CaptureFile) {
        TerminalPrintF("\nCapture file: \"%s\" closed.\n", CapturePath);
        std::fclose(CaptureFile);
        CaptureFile = nullptr;
    } else {
        TerminalPrint("\nCapture file not open. Type F7 to begin capture.\n");
    }
    Column = 1;
}

void FlushCapture()
{
    if (CaptureFile)
        std::fflush(CaptureFile);
}

void ParseHexSequence(const char *line, HexSequence &out)
{
    out.count = 0;
    out.invalid = -1;
    const char *p = line;
    while (*p == ' ')
        p++;
    uint8_t accumulator = 0;
    bool pending = false;
    for (; *p && out.count < TERMINAL_LINE_SIZE; p++) {
        pending = true;
        int digit = HexValue(*p);
        if (digit >= 0) {
            accumulator = uint8_t((accumulator << 4) | digit);
        } else if (*p == ' ') {
            out.bytes[out.count++] = accumulator;
            accumulator = 0;
            pending = false;
        } else {
            out.invalid = uint8_t(*p);
            pending = false;
            break;
        }
    }
    if (pending && out.count < TERMINAL_LINE_SIZE)
        out.bytes[out.count++] = accumulator;
}

// Up, Down, Right, Left and Delete are in the table too but their keys are ignored before it
// is searched.
const TerminalKeySequence TerminalKeyTable[] = {
    {0x3B, 3, {0x1B, 0x4F, 0x50}}, // F1: ESC O P
    {0x3C, 3, {0x1B, 0x4F, 0x51}}, // F2: ESC O Q
    {0x3D, 3, {0x1B, 0x4F, 0x52}}, // F3: ESC O R
    {0x3E, 3, {0x1B, 0x4F, 0x53}}, // F4: ESC O S
    {0x48, 3, {0x1B, 0x5B, 0x41}}, // Up: ESC [ A
    {0x50, 3, {0x1B, 0x5B, 0x42}}, // Down: ESC [ B
    {0x4D, 3, {0x1B, 0x5B, 0x43}}, // Right: ESC [ C
    {0x4B, 3, {0x1B, 0x5B, 0x44}}, // Left: ESC [ D
    {0x53, 1, {0x7F}},             // Delete
    {0, 0, {}},
};

const TerminalKeySequence *FindKeySequence(uint8_t scanCode)
{
    for (const TerminalKeySequence *k = TerminalKeyTable; k->code; k++)
        if (k->code == scanCode)
            return k;
    return nullptr;
}

TerminalCommand TerminalKeyCommand(uint8_t scanCode)
{
    switch (scanCode) {
    case 0x3F:
        return TC_HEX_ONLY;
    case 0x41:
        return TC_CAPTURE_START;
    case 0x42:
        return TC_CAPTURE_STOP;
    case 0x43:
        return TC_SETTINGS;
    case 0x52:
        return TC_HEX_SEQUENCE;
    case 0x75:
        return TC_LEAVE;
    case 0x48: // Up, Left, Right, Down, Delete
    case 0x4B:
    case 0x4D:
    case 0x50:
    case 0x53:
        return TC_IGNORE;
    default:
        return FindKeySequence(scanCode) ? TC_SEND_SEQUENCE : TC_IGNORE;
    }
}

TerminalLine TerminalLineSettings()
{
    // Indices out of their lists (a setup file from elsewhere) fall back to the defaults
    // rather than reaching the port as rates or sizes it cannot take.
    int rate = Setup.termBaudRate < sizeof TerminalRates / sizeof TerminalRates[0]
                   ? Setup.termBaudRate
                   : DEFAULT_RATE_INDEX;
    TerminalLine line;
    line.baud = TerminalRates[rate];
    line.dataBits = Setup.termDataBits == 0 ? 7 : 8;
    line.stopBits = Setup.termStopBits == 1 ? 2 : 1;
    line.parity = Setup.termParity <= 2 ? Setup.termParity : 0;
    return line;
}

void ResetTerminal()
{
    if (CaptureFile)
        std::fclose(CaptureFile);
    CaptureFile = nullptr;
    CapturePath[0] = '\0';
    HexOnly = false;
    Column = 1;
    AwaitingCrFollower = false;
    Writer = WriteToConsole;
}
