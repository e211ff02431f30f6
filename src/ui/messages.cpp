/*
 * Shows error and confirmation boxes on the bottom rows of the screen. RunErrorWindow sizes a
 * window to the message and beeps on each key until a closing key arrives. ShowError and
 * ShowErrorBox differ in whether line feed closes the window and whether the TrapErrors setting
 * replaces it. Both report F10 as 1. Confirm loops until it gets a yes or no key.
 */
#include "ui/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/setup_record.h"
#include "proto/register_access.h"
#include "shell/shell.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

constexpr int MESSAGE_BUFFER = 136;
constexpr int TRAP_ERRORS_NO = 1;

// Opens the error window, waits for one of the closing keys, closes it; returns the key.
int RunErrorWindow(const char *message, bool lineFeedCloses)
{
    int len = int(strnlen(message, MESSAGE_BUFFER - 1));
    // The window ends at column 79 and grows left with the message: a 10-character message gives a
    // window from column 65 to 79, with the text starting at 67.
    WindowSave *window = OpenWindow(22, 75 - len, 24, 79, "ERROR");
    PutText(message, 23, 77 - len, 0, ' ', ATTR_ALERT);
    int key;
    do {
        Beep();
        key = GetKey();
    } while (key != K_F10 && key != K_ESC && !(lineFeedCloses && key == K_LINEFEED));
    CloseWindow(&window);
    return key;
}

} // namespace

int ShowError(const char *message)
{
    // With error trapping set to this value no window opens and the given message is not shown.
    // The current link's error text goes to row 25 instead, and 1 is returned as if F10 were
    // pressed.
    if (Setup.TrapErrors == TRAP_ERRORS_NO) {
        PutText(LinkErrorText(CurrentLink), 25, 40, 40, ' ', ATTR_ALERT);
        return 1;
    }
    return RunErrorWindow(message, false) == K_F10 ? 1 : 0;
}

int ShowErrorF(const char *format, ...)
{
    char text[MESSAGE_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return ShowError(text);
}

int ShowErrorBox(const char *message)
{
    return RunErrorWindow(message, true) == K_F10 ? 1 : 0;
}

int ShowErrorBoxF(const char *format, ...)
{
    char text[MESSAGE_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return ShowErrorBox(text);
}

int Confirm(const char *question)
{
    int len = int(strnlen(question, MESSAGE_BUFFER - 1));
    WindowSave *window = OpenWindow(22, 1, 24, len + 5, "CONFIRM");
    PutText(question, 23, 3, len + 2, ' ', PT_CENTER | ATTR_NORMAL);
    for (;;) {
        int key = GetKey();
        // Enter, "Y" or "S" answers yes and Esc or "N" answers no, in either case; every other key
        // beeps and is ignored.
        if (key == K_ENTER || key == 'Y' || key == 'y' || key == 'S' || key == 's') {
            CloseWindow(&window);
            return 1;
        }
        if (key == K_ESC || key == 'N' || key == 'n') {
            CloseWindow(&window);
            return 0;
        }
        Beep();
    }
}
