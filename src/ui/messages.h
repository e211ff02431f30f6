// The error window (lower right, title "ERROR", cleared with F10) and the yes/no question
// window (lower left, title "CONFIRM").
#pragma once

// 1 when the user pressed F10, or when "Trap Errors" is "NO" (then only the link's last error
// text goes on the bottom line); 0 when the user pressed Esc.
int ShowError(const char *message);
int ShowErrorF(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same window whatever "Trap Errors" says; it also closes on line feed. 1 for F10.
int ShowErrorBox(const char *message);
int ShowErrorBoxF(const char *format, ...) __attribute__((format(printf, 1, 2)));
// 1 for yes (Enter, Y, S), 0 for no (Esc, N).
int Confirm(const char *question);
