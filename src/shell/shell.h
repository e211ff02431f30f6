// The application shell: start-up, the menu loop and shut-down.
#pragma once

struct LinkHandle;

// The one open link, or nullptr. The shell owns it; commands that open or replace the link
// hand the new one back to the shell.
extern LinkHandle *CurrentLink;

int RunShell(int argc, char **argv);
