// Opening the link the setup record describes, waiting on it, and identifying the module.
#pragma once
#include <cstdint>

constexpr int IDENT_FIRST_REGISTER = 8176; // port word, 10 words of text, a spare, the signature
constexpr int IDENT_REGISTER_COUNT = 13;
constexpr uint16_t MODULE_SIGNATURE = 0x9990;
constexpr int MODULE_IDENT_TEXT = 20;
constexpr int MODULE_IDENT_SIZE = MODULE_IDENT_TEXT + 16; // text, " Port " and a number

// The identity text of the module last identified.
extern char ModuleIdent[MODULE_IDENT_SIZE];

// Whether the identity registers carry the signature of a module of this family.
bool HasModuleSignature(const uint16_t regs[IDENT_REGISTER_COUNT]);
// The 20 characters of registers 8177 to 8186, high byte first.
void ExtractModuleIdent(const uint16_t regs[IDENT_REGISTER_COUNT], char ident[MODULE_IDENT_SIZE]);
// Whether the identity is that of the named module type (or one of the BOXA/BOXB/BOXC family).
bool IdentNamesModule(const char *ident, const char *name);
// The identity as shown: trailing spaces, "E"s and "O"s cut off, and " Port n" when the link
// enters the module through one of its serial ports (bit 15 of the port word).
void FinishModuleIdent(char ident[MODULE_IDENT_SIZE], uint16_t portWord);

struct LinkHandle;

// 0 when no key came during a reply wait; LinkIdle sets 2 for Esc and the cursor and page keys,
// 1 for any other key.
extern int LinkKeySeen;

// Opens the link the setup record describes (a link already open only gets the record's serial
// settings and timeout) and returns the CurrentLink; "Unable to establish link." when none
// could be opened.
LinkHandle *OpenLink();

// The idle routine of a reply wait: turns the spinner at the top right corner and hands a key
// typed meanwhile back to the type-ahead; returns 0 (abort the wait) for Esc, else 1.
int LinkIdle(uint32_t userWord);

// Reads the identity of the device on the CurrentLink and shows it on the title screen. With a
// name, a device of another type is refused ("Connected module is not an ...") and a failed read
// is shown. Non-zero to go on, 0 to stop.
int IdentifyModule(const char *name);

// Closes the CurrentLink, if any, and forgets it.
void CloseCurrentLink();

// Back to the start state (tests).
void ResetOpenLink();
