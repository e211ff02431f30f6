#include "tools/terminal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>

#include "link/link_config.h"
#include "link/open_link.h"
#include "link/plain_port.h"
#include "link/setup_record.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/console.h"
#include "proto/register_access.h"
#include "shell/shell.h"
#include "ui/fields.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/screen.h"

namespace {

// Gathered with the console's other output and sent before the terminal waits.
void WriteToConsole(const char *bytes, size_t count)
{
    ConsoleWriteRaw(bytes, count);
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

// A capture file that cannot take what was shown (a full disk) is said so and ended, rather
// than losing the traffic without a word.
void CaptureWriteFailed()
{
    TerminalPrintF("\nCapture file: \"%s\" could not be written whole. Capture ended.\n",
                   CapturePath);
    std::fclose(CaptureFile);
    CaptureFile = nullptr;
}

void CloseCaptureFile()
{
    bool written = std::fflush(CaptureFile) == 0 && !std::ferror(CaptureFile);
    if (!written) {
        CaptureWriteFailed();
        return;
    }
    TerminalPrintF("\nCapture file: \"%s\" closed.\n", CapturePath);
    if (std::fclose(CaptureFile) != 0)
        TerminalPrintF("Capture file: \"%s\" could not be written whole.\n", CapturePath);
    CaptureFile = nullptr;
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
    // The received traffic goes on at the start of the line the message left: the column
    // count must say so, or the next code would break its line too early.
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        Column = 1;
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
    CaptureFile = OpenExistingFile(CapturePath, "wb");
    if (CaptureFile)
        TerminalPrintF("Copying output to: \"%s\". Type F8 to end capture.\n", CapturePath);
    else
        TerminalPrintF("Unable to open file: \"%s\" for write.\n", CapturePath);
}

void EndTypedLine()
{
    TerminalPrint("\n");
}

void StopCapture()
{
    if (CaptureFile)
        CloseCaptureFile();
    else
        TerminalPrint("\nCapture file not open. Type F7 to begin capture.\n");
}

void FlushCapture()
{
    if (CaptureFile && (std::fflush(CaptureFile) != 0 || std::ferror(CaptureFile)))
        CaptureWriteFailed();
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

TerminalAction TerminalKeyCommand(uint8_t scanCode)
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

int TerminalWriteTimeLimit(int count, long baud)
{
    constexpr int SLACK_TICKS = 100;
    constexpr long BITS_PER_CHARACTER = 11; // start, 8 data, parity, stop at the most
    long lineMs = long(count) * BITS_PER_CHARACTER * 1000 / std::max(baud, 1L);
    return int((lineMs + TICK_MS - 1) / TICK_MS) + SLACK_TICKS;
}

TerminalLine TerminalLineSettings()
{
    // Indices out of their lists (a setup file from elsewhere) fall back to the defaults
    // rather than reaching the port as rates or sizes it cannot take.
    TerminalLine line;
    line.baud = BaudRateOf(Setup.termBaudRate);
    line.dataBits = Setup.termDataBits == 0 ? 7 : 8;
    line.stopBits = Setup.termStopBits == 1 ? 2 : 1;
    line.parity = Setup.termParity <= 2 ? Setup.termParity : 0;
    return line;
}

namespace {

// A session starts with no capture file, no capture name, hex-only off, at column 1.
void StartSession()
{
    if (CaptureFile)
        std::fclose(CaptureFile);
    CaptureFile = nullptr;
    CapturePath[0] = '\0';
    HexOnly = false;
    Column = 1;
    AwaitingCrFollower = false;
}

} // namespace

void ResetTerminal()
{
    StartSession();
    Writer = WriteToConsole;
}

// ---------------------------------------------------------------------------------------------
// The running terminal.

namespace {

constexpr int OPEN_READ_WRITE = 3;
constexpr int SHORTEST_TIME_LIMIT = 0;
constexpr int RECEIVE_CHUNK = 256;
constexpr int PREFIX_EXTENDED = 0x00;
constexpr int PREFIX_GREY = 0xE0;
constexpr int RAW_ENTER = 13;
constexpr int RAW_BACKSPACE = 8;
constexpr int RAW_ESC = 27;
constexpr uint8_t CONSOLE_COLOURS = 0x17;

// The terminal's port while it runs; none when closed or after a failed F9.
SioPort *TerminalPort = nullptr;

const char *TerminalPortName()
{
    return Setup.termPort < ComPortCount() ? ComPortList[Setup.termPort] : "";
}

// Only the link types that run over a COM port can share the terminal's port; a TCP link's
// stored port index means nothing.
bool SharesLinkPort()
{
    bool comLink = Setup.LinkType >= LT_SYMAX_COM && Setup.LinkType <= LT_MODBUS_ASCII;
    return comLink && Setup.port == Setup.termPort;
}

int OpenTerminalPort()
{
    int status = _openuart(ComPortOpenName(Setup.termPort).c_str(), OPEN_READ_WRITE, &TerminalPort);
    if (status != SIO_OK) {
        TerminalPort = nullptr;
        return status;
    }
    TerminalLine line = TerminalLineSettings();
    _setuart(TerminalPort, line.baud, line.dataBits, line.stopBits, line.parity, 0);
    return SIO_OK;
}

void CloseTerminalPort()
{
    if (TerminalPort)
        _closeuart(TerminalPort);
    TerminalPort = nullptr;
}

void ReportOpenFailure(int status)
{
    ShowErrorF("Can't open port: \"%s\".  Status = %ld.", TerminalPortName(), long(status));
}

void SendBytes(const uint8_t *bytes, int count)
{
    if (!TerminalPort || count == 0)
        return; // without a port (after a failed F9) typed bytes are dropped
    int written = 0;
    _writeuart(TerminalPort, TerminalWriteTimeLimit(count, TerminalLineSettings().baud), bytes,
               count, &written);
}

const char PLAIN_MODES[] = "\x1b[?7h\x1b[?25h"; // automatic wrap on, cursor shown
RedrawHandlerFn ScreenRedrawHandler = nullptr;

// After a resume the terminal is taken back in the full-screen modes: the plain modes return,
// and the full-screen display is not painted over the traffic.
void RestorePlainModes()
{
    ConsoleWriteRaw(PLAIN_MODES, sizeof PLAIN_MODES - 1);
    ConsoleFlush();
}

// The console as a plain terminal: automatic wrap at the right edge (the column counting
// relies on it), the cursor shown where the text goes, a clear screen in the usual colours.
void BeginPlainConsole()
{
    ConsoleSetColour(CONSOLE_COLOURS);
    ConsoleClearScreen();
    ConsoleWriteRaw(PLAIN_MODES, sizeof PLAIN_MODES - 1);
    ConsoleWriteRaw("\x1b[H", 3);
    ScreenRedrawHandler = ConsoleSetRedrawHandler(RestorePlainModes);
}

// Back to the full-screen display, which is repainted from its shadow at the next drawing.
void EndPlainConsole()
{
    ConsoleSetRedrawHandler(ScreenRedrawHandler);
    const char modes[] = "\x1b[?7l\x1b[?25l";
    ConsoleWriteRaw(modes, sizeof modes - 1);
    RequestRepaint();
}

void PrintHelpLines(bool withHexOnly)
{
    TerminalPrint("Type contrl-End to exit terminal.  Type F7 to begin capture to a file.\n");
    TerminalPrint("Type F9 to change terminal communication setup.\n");
    if (withHexOnly)
        TerminalPrint("Type F5 to toggle hex-only output.\n");
    TerminalPrint("To send hex sequence, type INSERT key, enter hex codes, type ENTER.\n");
}

// Reads a line of at most size - 1 printable characters, echoing them. Backspace takes back
// the last one, Esc the whole line; other keys take no part.
void ReadTypedLine(char *line, int size)
{
    int n = 0;
    for (;;) {
        int c = ConsoleReadChar();
        if (c == PREFIX_EXTENDED || c == PREFIX_GREY) {
            ConsoleReadChar();
            continue;
        }
        if (c == RAW_ENTER)
            break;
        if (c == RAW_BACKSPACE || c == RAW_ESC) {
            for (int erase = c == RAW_ESC ? n : 1; erase > 0 && n > 0; erase--, n--)
                TerminalPrint("\b \b");
            continue;
        }
        if (c < 0x20 || c > 0x7E)
            continue;
        if (n >= size - 1) {
            ConsoleBell();
            continue;
        }
        line[n++] = char(c);
        const char echo[] = {char(c), '\0'};
        TerminalPrint(echo);
    }
    line[n] = '\0';
    EndTypedLine();
}

void AskCaptureFile()
{
    if (CaptureOpen()) {
        ReportCaptureAlreadyOpen();
        return;
    }
    TerminalPrint(CapturePrompt());
    char answer[TERMINAL_LINE_SIZE];
    ReadTypedLine(answer, sizeof answer);
    StartCapture(answer);
}

void SendHexSequence()
{
    TerminalPrint("Enter hex codes to send: ");
    char line[TERMINAL_LINE_SIZE];
    ReadTypedLine(line, sizeof line);
    HexSequence sequence;
    ParseHexSequence(line, sequence);
    SendBytes(sequence.bytes, sequence.count);
    if (sequence.invalid >= 0)
        TerminalPrintF("Invalid character in hex sequence: %02X\n", sequence.invalid);
}

void ChangeSettings()
{
    CloseTerminalPort();
    EndPlainConsole();
    ConfigureTerminal(1);
    int status = OpenTerminalPort();
    if (status != SIO_OK)
        ReportOpenFailure(status);
    BeginPlainConsole();
    PrintHelpLines(false);
}

enum KeyOutcome { KEY_STAY, KEY_LEAVE };

KeyOutcome HandleTerminalKey()
{
    int c = ConsoleReadChar();
    if (c != PREFIX_EXTENDED && c != PREFIX_GREY) {
        const uint8_t byte = uint8_t(c); // Ctrl+C among them: it reaches the device as 0x03
        SendBytes(&byte, 1);
        return KEY_STAY;
    }
    uint8_t scan = uint8_t(ConsoleReadChar());
    switch (TerminalKeyCommand(scan)) {
    case TC_SEND_SEQUENCE: {
        const TerminalKeySequence *k = FindKeySequence(scan);
        SendBytes(k->bytes, k->length);
        break;
    }
    case TC_HEX_ONLY:
        ToggleHexOnly();
        break;
    case TC_CAPTURE_START:
        AskCaptureFile();
        break;
    case TC_CAPTURE_STOP:
        StopCapture();
        break;
    case TC_SETTINGS:
        ChangeSettings();
        break;
    case TC_HEX_SEQUENCE:
        SendHexSequence();
        break;
    case TC_LEAVE:
        return KEY_LEAVE;
    case TC_IGNORE:
        break;
    }
    return KEY_STAY;
}

// The device went away (an adapter pulled, the far end of a pair closed): the port is closed,
// or the wait would wake at once for ever.
void PortLost()
{
    TerminalPrintF("\nPort \"%s\" lost. Type F9 to open a port.\n", TerminalPortName());
    CloseTerminalPort();
}

// Shows what the port has received; false when nothing was there.
bool ReceiveWaiting()
{
    if (!TerminalPort)
        return false;
    pollfd port = {SioPortDescriptor(TerminalPort), POLLIN, 0};
    if (poll(&port, 1, 0) <= 0)
        return false;
    if (!(port.revents & POLLIN)) {
        PortLost();
        return false;
    }
    uint8_t bytes[RECEIVE_CHUNK];
    int got = 0;
    int status = _readuart(TerminalPort, SHORTEST_TIME_LIMIT, bytes, sizeof bytes, &got);
    for (int i = 0; i < got; i++)
        ShowReceivedByte(bytes[i]);
    if (got == 0 && status != SIO_OK && status != SIO_SHORT)
        PortLost();
    return got > 0;
}

// Sleeps until the port or the keyboard has something, or the time runs out (-1: no limit).
// While a carriage return waits for its follower only the port is watched: the line is not
// settled yet.
void WaitForInput(int timeoutMs)
{
    pollfd fds[2];
    nfds_t n = 0;
    if (TerminalPort)
        fds[n++] = {SioPortDescriptor(TerminalPort), POLLIN, 0};
    if (!CrAwaitingFollower())
        fds[n++] = {ConsoleInputFd(), POLLIN, 0};
    ConsoleFlush();
    FlushCapture();
    poll(fds, n, timeoutMs);
}

void RunTerminalLoop()
{
    uint64_t crDeadline = 0;
    for (;;) {
        if (!CrAwaitingFollower() && ConsoleKeyWaiting()) {
            if (HandleTerminalKey() == KEY_LEAVE)
                return;
            continue;
        }
        bool crBefore = CrAwaitingFollower();
        if (ReceiveWaiting()) {
            if (CrAwaitingFollower() && !crBefore)
                crDeadline = MonotonicMs() + TERMINAL_CR_WAIT_TICKS * TICK_MS;
            continue;
        }
        int timeout;
        if (CrAwaitingFollower()) {
            uint64_t now = MonotonicMs();
            if (now >= crDeadline) {
                ShowCrTimeout();
                continue;
            }
            timeout = int(crDeadline - now);
        } else {
            // A lone Esc becomes a key only after a short pause: look again then.
            timeout = ConsoleInputWaitMs();
        }
        WaitForInput(timeout);
    }
}

void EndSession()
{
    if (CaptureFile)
        CloseCaptureFile();
    CapturePath[0] = '\0';
}

} // namespace

void ForgetTerminalPort()
{
    // Only open while the terminal runs; closed rather than dropped, should that ever change.
    CloseTerminalPort();
}

LinkHandle *RunTerminal()
{
    bool closedLink = false;
    if (CurrentLink && SharesLinkPort()) {
        CloseLink(CurrentLink);
        CurrentLink = nullptr;
        closedLink = true;
    }
    int status = OpenTerminalPort();
    if (status != SIO_OK) {
        ReportOpenFailure(status);
        // The link was closed only to give its port to the terminal: it comes back.
        if (closedLink)
            CurrentLink = OpenLink();
        return CurrentLink;
    }
    BeginPlainConsole();
    if (!SharesLinkPort())
        TerminalPrintF("NOTE: The terminal emulator is using %s\n", TerminalPortName());
    PrintHelpLines(true);
    StartSession();

    RunTerminalLoop();

    EndSession();
    CloseTerminalPort();
    EndPlainConsole();
    // Also when F9 moved the terminal off the link's port: the link this run closed returns.
    if (closedLink)
        CurrentLink = OpenLink();
    return CurrentLink;
}

// ---------------------------------------------------------------------------------------------
// The configuration form.

namespace {

const char *const NoPortWords[] = {"NONE", nullptr};

} // namespace

void ConfigureTerminal(int save)
{
    constexpr int FIELD_COL = 46;
    constexpr int FIRST = 0, LAST = 4;
    // A port name longer than the usual five characters widens its field and the window.
    const char *const *portChoices = ComPortList[0] ? ComPortList : NoPortWords;
    int portWidth = 5;
    for (const char *const *name = portChoices; *name; name++)
        portWidth = std::max(portWidth, int(std::strlen(*name)));
    const uint32_t colour = ATTR_HIGHLIGHT;
    const FieldDef fields[] = {
        {7, FIELD_COL, int16_t(portWidth), DT_CHOICE, &Setup.termPort, portChoices, nullptr,
         colour},
        {8, FIELD_COL, 5, DT_CHOICE, &Setup.termBaudRate, BAUD_WORDS, nullptr, colour},
        {9, FIELD_COL, 1, DT_CHOICE, &Setup.termDataBits, DATA_BITS_WORDS, nullptr, colour},
        {10, FIELD_COL, 1, DT_CHOICE, &Setup.termStopBits, STOP_BITS_WORDS, nullptr, colour},
        {11, FIELD_COL, 4, DT_CHOICE, &Setup.termParity, PARITY_WORDS, nullptr, colour},
    };
    const LabelDef labels[] = {
        {7, 30, "           Port", ATTR_NORMAL},
        {8, 30, "      Baud rate", ATTR_NORMAL},
        {9, 30, "      Data bits", ATTR_NORMAL},
        {10, 30, "      Stop bits", ATTR_NORMAL},
        {11, 30, "         Parity", ATTR_NORMAL},
        {0, 0, nullptr, 0},
    };
    int right = std::max(54, FIELD_COL + portWidth + 1);
    WindowSave *window = OpenWindow(6, 28, 12, right, "CONFIGURE TERMINAL EMULATOR");
    SetupRecord before = Setup;
    ShowLabels(labels);
    ShowFields(fields, FIRST, LAST, 0);
    int start = FIRST;
    for (;;) {
        int key = EditFields(fields, FIRST, LAST, start, "\r\x1b\x91", EF_PRESET);
        if (key == K_DOWN) { // past the last field round to the first, and back
            start = FIRST;
            continue;
        }
        if (key == K_UP) {
            start = LAST;
            continue;
        }
        if (key == K_ESC) {
            AbandonSetupEdit(before);
            break;
        }
        if (save && SetupRecordsDiffer(Setup, before))
            SaveSetup();
        break;
    }
    CloseWindow(&window);
}
