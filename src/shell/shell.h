// The application shell: start-up, the menu loop and shut-down.
#pragma once
#include <string>

struct LinkHandle;

// The one open link, or nullptr. The shell owns it; commands that open or replace the link
// hand the new one back to the shell.
extern LinkHandle *CurrentLink;

int RunShell(int argc, char **argv);

// The keys a command line types ahead: the arguments joined, each cut to 131 characters, with
// /D, /E and /R (either case) standing for DEL, Esc and Enter.
std::string CommandLineKeys(int argc, char **argv);

// Draws the title screen.
void DrawTitleScreen();

// One pass of the menu loop from the remembered code; returns the next code, 999 to quit.
int MenuPass(int code);
