/*
 * Runs the full-screen terminal. ConsoleOpen switches it to raw mode and takes the screen;
 * ConsoleClose, the exit hook and the stop or terminating signal handlers give it back. Output
 * calls only record the wanted cursor and colour in Out. The Emit helpers add escape sequences
 * only where the terminal's known state differs, and ConsoleFlush writes the gathered bytes. Input
 * bytes are fed to a KeyDecoder, and an incomplete sequence is closed once PauseMs passes without
 * input. Signal handlers set RedrawWanted and write to a self-pipe so the blocked poll wakes and
 * the main loop runs the redraw handler. A fake mode replaces the terminal with strings for tests.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/terminal_text.h"

namespace {

constexpr int VISIBLE_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
// When nothing was fed, a fake read returns 27; after this many such reads the process aborts.
constexpr int FAKE_STARVATION_LIMIT = 10000;

const char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[8;25;80t";
const char LEAVE_SCREEN[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The terminal as the program found it, and whether it is taken over now.
struct TerminalState {
    bool fake = false;
    bool open = false;
    bool utf8 = false;
    termios saved{};
    termios raw{};
    int signalPipe[2] = {-1, -1};
};
TerminalState Term;

// Written from signal handlers, hence volatile sig_atomic_t; ServeRedraw on the main loop is the
// only reader that clears it.
volatile sig_atomic_t RedrawWanted = 0;
void (*RedrawHandler)() = nullptr;

// Output gathered for the next write, and what the terminal is known to show.
struct OutputState {
    std::string buffer;
    int wantRow = 0, wantCol = 0;
    int atRow = -1, atCol = -1;  // -1: unknown
    uint8_t wantColour = 0x17;
    int colour = -1;             // -1: unknown
    bool cursorVisible = false;
};
OutputState Out;

KeyDecoder Decoder;
uint64_t LastInputMs = 0;

struct FakeState {
    std::string input;
    size_t inputAt = 0;
    std::string output;
    int writes = 0;
    int starved = 0;
};
FakeState Fake;

void WriteAll(int fd, const char *p, size_t n)
{
    // Loops over partial writes and retries on EINTR. On EAGAIN it polls up to 1 s for room and
    // retries; any other failure, or a zero-byte write, drops the rest. Signal handlers call it,
    // so it uses only write and poll.
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN) {
            // Someone set the terminal non-blocking: wait until it takes more.
            pollfd out = {fd, POLLOUT, 0};
            if (poll(&out, 1, 1000) > 0)
                continue;
        }
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

// Async-signal-safe: used by the signal handlers as well as by ConsoleClose.
void GiveTerminalBack()
{
    WriteAll(STDOUT_FILENO, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    // TCSADRAIN lets the queued output reach the terminal before the saved modes return.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &Term.saved);
}

void TakeTerminal()
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &Term.raw);
    WriteAll(STDOUT_FILENO, ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
}

void WakeMainLoop()
{
    RedrawWanted = 1;
    // The byte wakes the poll in PollInput. A failed write is ignored because the flag is already
    // set and will be seen on the next wake.
    if (Term.signalPipe[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = write(Term.signalPipe[1], &b, 1);
    }
}

void OnTerminatingSignal(int sig)
{
    if (Term.open)
        GiveTerminalBack();
    // With the default action restored, re-raising ends the process with the status of the
    // original signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnStop(int)
{
    int saved = errno;
    if (Term.open)
        GiveTerminalBack();
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    // SIGTSTP is blocked while its own handler runs, so it is unblocked before raise; raise
    // returns only once the process is continued.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Running again: SIGCONT has taken the terminal back.
    signal(SIGTSTP, OnStop);
    errno = saved;
}

void OnContinue(int)
{
    int saved = errno;
    if (Term.open)
        TakeTerminal();
    WakeMainLoop();
    errno = saved;
}

void OnResize(int)
{
    int saved = errno;
    WakeMainLoop();
    errno = saved;
}

void InstallHandler(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void InstallSignalHandlers()
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        InstallHandler(sig, OnTerminatingSignal, 0);
    // Fault handlers run once and revert to the default, and SA_NODEFER lets the re-raise inside
    // the handler be delivered at once.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        InstallHandler(sig, OnTerminatingSignal, SA_RESETHAND | SA_NODEFER);
    InstallHandler(SIGTSTP, OnStop, SA_RESTART);
    InstallHandler(SIGCONT, OnContinue, SA_RESTART);
    InstallHandler(SIGWINCH, OnResize, SA_RESTART);
    // Ignored so that a write to a closed terminal fails with an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
}

void CloseAtExit()
{
    ConsoleClose();
}

bool LocaleIsUtf8()
{
    const char *old = setlocale(LC_CTYPE, nullptr);
    std::string keep = old ? old : "C";
    // The environment's LC_CTYPE is adopted only long enough to ask its codeset, then the previous
    // locale is restored.
    setlocale(LC_CTYPE, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, keep.c_str()); // the program itself works on bytes
    return utf8;
}

void EmitCursorPosition()
{
    if (Out.atRow == Out.wantRow && Out.atCol == Out.wantCol)
        return;
    // Terminal coordinates start at 1: wanted row 2, column 5 becomes row 3, column 6.
    Out.buffer += "\x1b[" + std::to_string(Out.wantRow + 1) + ";" +
                  std::to_string(Out.wantCol + 1) + "H";
    Out.atRow = Out.wantRow;
    Out.atCol = Out.wantCol;
}

void EmitColour()
{
    if (Out.colour == Out.wantColour)
        return;
    Out.buffer += AttrToSgr(Out.wantColour);
    Out.colour = Out.wantColour;
}

void ServeRedraw()
{
    if (!RedrawWanted)
        return;
    RedrawWanted = 0;
    // The terminal may have been reset or redrawn: what it shows is no longer known.
    Out.atRow = Out.atCol = -1;
    Out.colour = -1;
    if (Term.signalPipe[0] >= 0) {
        char drain[64];
        while (read(Term.signalPipe[0], drain, sizeof drain) > 0) {
        }
    }
    if (RedrawHandler)
        RedrawHandler();
}

// The keyboard is gone (hang-up, closed terminal): nothing more can be read.
[[noreturn]] void InputLost()
{
    ConsoleClose();
    _exit(1);
}

// Reads what the terminal has sent; waits at most timeoutMs (-1: until something happens).
void PollInput(int timeoutMs)
{
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Term.signalPipe[0], POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    if (n <= 0)
        return;
    if (fds[0].revents & POLLIN) {
        uint8_t bytes[256];
        ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        // End of file or a hard read error means the keyboard is gone, and the process exits. A
        // wake that arrives only on the signal pipe simply returns, letting the caller run
        // ServeRedraw.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            InputLost();
        for (ssize_t i = 0; i < got; ++i)
            Decoder.Feed(bytes[i]);
        // The time of the last byte starts the pause that SettlePause and ConsoleInputWaitMs
        // measure.
        if (got > 0)
            LastInputMs = MonotonicMs();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        InputLost();
    }
}

void SettlePause()
{
    // Once PauseMs has passed since the last byte, an incomplete sequence is closed by Timeout.
    if (Decoder.Partial() && MonotonicMs() - LastInputMs >= uint64_t(Decoder.PauseMs()))
        Decoder.Timeout();
}

void FeedFakeInput()
{
    while (Fake.inputAt < Fake.input.size())
        Decoder.Feed(uint8_t(Fake.input[Fake.inputAt++]));
    if (Decoder.Partial())
        Decoder.Timeout(); // fed input ends with a pause
}

} // namespace

bool ConsoleUsable(const char **why)
{
    const char *term = getenv("TERM");
    // why is set only when the result is false.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *why = "varnsw: needs a terminal (standard input and output are not a terminal)";
        return false;
    }
    if (!term || !*term || std::strcmp(term, "dumb") == 0) {
        *why = "varnsw: needs a full-screen terminal (TERM is unset or \"dumb\")";
        return false;
    }
    return true;
}

bool ConsoleOpen()
{
    // A fresh OutputState marks the cursor and colour unknown, so the first output sends both.
    Out = OutputState{};
    Decoder.Reset();
    RedrawWanted = 0;
    if (Term.fake) {
        Term.open = true;
        Decoder.SetUtf8(true);
        return true;
    }
    if (Term.open)
        return true;
    if (tcgetattr(STDIN_FILENO, &Term.saved) != 0)
        return false;
    Term.utf8 = LocaleIsUtf8();
    Decoder.SetUtf8(Term.utf8);
    Term.raw = Term.saved;
    // No echo, no line editing, no signal keys, no CR/NL translation, no output processing and
    // 8-bit characters, so every key reaches the decoder as raw bytes.
    Term.raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    Term.raw.c_oflag &= ~tcflag_t(OPOST);
    Term.raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    Term.raw.c_cflag = (Term.raw.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
    // A read returns as soon as one byte is available, with no inter-byte timer.
    Term.raw.c_cc[VMIN] = 1;
    Term.raw.c_cc[VTIME] = 0;
    // The pipe is made once and kept across later opens.
    if (Term.signalPipe[0] < 0 && pipe2(Term.signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;

    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        atexit(CloseAtExit);
        atExitRegistered = true;
    }
    // Set before the handlers are installed, so a signal arriving immediately still restores the
    // terminal.
    Term.open = true;
    InstallSignalHandlers();
    TakeTerminal();
    return true;
}

void ConsoleClose()
{
    if (!Term.open)
        return;
    if (Term.fake) {
        ConsoleFlush();
        Term.open = false;
        return;
    }
    // Flushing must come before open is cleared, since ConsoleFlush writes only while open.
    ConsoleFlush();
    Term.open = false;
    GiveTerminalBack();
}

void ConsoleMoveCursor(int row, int col)
{
    Out.wantRow = row;
    Out.wantCol = col;
}

void ConsoleSetColour(uint8_t attr)
{
    Out.wantColour = attr;
}

void ConsoleWriteCells(const uint8_t *cp437, int count)
{
    // Cells past column 80 or outside rows 0–24 are dropped, but wantCol still advances by count.
    // Example: wantCol 75 and count 10 write 5 cells and leave wantCol at 85.
    int visible = std::min(count, VISIBLE_COLUMNS - Out.wantCol);
    if (visible > 0 && Out.wantRow >= 0 && Out.wantRow < SCREEN_ROWS) {
        EmitCursorPosition();
        EmitColour();
        bool utf8 = Term.fake || Term.utf8;
        for (int i = 0; i < visible; ++i)
            AppendCp437(Out.buffer, cp437[i], utf8);
        Out.atCol += visible;
        // With auto-wrap off the terminal's cursor sticks at the last column.
        if (Out.atCol >= VISIBLE_COLUMNS)
            Out.atRow = Out.atCol = -1;
    }
    Out.wantCol += count;
}

void ConsoleClearScreen()
{
    // The blanks are written, not only erased: a terminal without background colour erase
    // (GNU screen as it comes) erases to its own colours, not to the current one.
    EmitColour();
    Out.buffer += "\x1b[2J";
    const std::string blanks(VISIBLE_COLUMNS, ' ');
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        Out.buffer += "\x1b[" + std::to_string(row) + ";1H" + blanks;
    // The explicit row positioning leaves the real cursor where the last blanks ended, so it is
    // marked unknown.
    Out.atRow = Out.atCol = -1;
}

void ConsoleCursorVisible(bool visible)
{
    // Visibility is tracked so a repeated call adds no bytes.
    if (visible == Out.cursorVisible)
        return;
    Out.cursorVisible = visible;
    Out.buffer += visible ? "\x1b[?25h" : "\x1b[?25l";
}

void ConsoleBell()
{
    Out.buffer += '\a';
}

void ConsoleWriteRaw(const char *bytes, size_t count)
{
    Out.buffer.append(bytes, count);
    // Raw bytes can move the cursor or change colour in ways not tracked here, so both are
    // forgotten.
    Out.atRow = Out.atCol = -1;
    Out.colour = -1;
}

void ConsoleFlush()
{
    // A visible cursor is sent to the wanted position so it shows where input is expected.
    if (Out.cursorVisible)
        EmitCursorPosition();
    if (Out.buffer.empty())
        return;
    if (Term.fake) {
        Fake.output += Out.buffer;
        // Each nonempty flush counts as one write, letting tests check how output was batched.
        ++Fake.writes;
    } else if (Term.open) {
        WriteAll(STDOUT_FILENO, Out.buffer.data(), Out.buffer.size());
    }
    Out.buffer.clear();
}

bool ConsoleKeyWaiting()
{
    ConsoleFlush();
    ServeRedraw();
    if (Term.fake) {
        FeedFakeInput();
        return Decoder.HasOutput();
    }
    if (!Decoder.HasOutput()) {
        // Polls with no wait, so this call never blocks.
        PollInput(0);
        SettlePause();
    }
    return Decoder.HasOutput();
}

int ConsoleReadChar()
{
    if (Term.fake) {
        ServeRedraw();
        ConsoleFlush();
        FeedFakeInput();
        if (Decoder.HasOutput())
            return Decoder.Take();
        if (++Fake.starved > FAKE_STARVATION_LIMIT)
            abort(); // a test read far more keys than it fed
        // Stands in for a key when the fed input is used up, so a test that reads too far still
        // moves forward until the limit.
        return 27;
    }
    while (!Decoder.HasOutput()) {
        ConsoleFlush();
        ServeRedraw();
        // Blocks until input or a signal wake when no sequence is pending; otherwise only for the
        // rest of the pause.
        PollInput(ConsoleInputWaitMs());
        SettlePause();
    }
    return Decoder.Take();
}

int ConsoleInputFd()
{
    return STDIN_FILENO;
}

int ConsoleInputWaitMs()
{
    if (!Decoder.Partial())
        return -1;
    // Example: PauseMs 50 with 20 ms since the last byte gives 30; past the pause it gives 0.
    uint64_t waited = MonotonicMs() - LastInputMs;
    uint64_t pause = uint64_t(Decoder.PauseMs());
    return waited >= pause ? 0 : int(pause - waited);
}

RedrawHandlerFn ConsoleSetRedrawHandler(RedrawHandlerFn handler)
{
    // The previous handler is returned so a caller can restore it.
    RedrawHandlerFn previous = RedrawHandler;
    RedrawHandler = handler;
    return previous;
}

void ConsoleUseFake()
{
    // The real terminal is given back before fake mode takes over.
    ConsoleClose();
    Term.fake = true;
    Fake = FakeState{};
    Out = OutputState{};
    Decoder.Reset();
}

void FakeConsoleFeed(std::string_view bytes)
{
    Fake.input.append(bytes);
}

void FakeConsoleRedrawSignal()
{
    RedrawWanted = 1;
}

const std::string &FakeConsoleOutput()
{
    // Flushes first, so output still held in Out appears in the result.
    ConsoleFlush();
    return Fake.output;
}

int FakeConsoleWrites()
{
    return Fake.writes;
}

void FakeConsoleClearOutput()
{
    ConsoleFlush();
    Fake.output.clear();
    Fake.writes = 0;
}

int FakeConsoleStarved()
{
    return Fake.starved;
}
