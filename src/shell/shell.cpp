#include "shell/shell.h"

LinkHandle *CurrentLink = nullptr;

int RunShell(int, char **)
{
    return 0;
}
