// The commands behind the menu codes.
#pragma once

// Set while the offline configuration has been edited or fetched but not written to disk.
extern bool OfflineDirty;

// True when a link is open and the module on it answered as a VARN; with no link the caller
// skips its command.
bool EnsureModule();

// Runs the command of a menu code (menu * 100 + item). Codes without a command do nothing.
void RunMenuCommand(int code);
