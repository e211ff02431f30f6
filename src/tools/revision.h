// The module's revisions (identity, boot code, the devices on its JTAG chain) and the command
// that has the module copy its setup into its EEPROM.
#pragma once
#include <cstddef>
#include <cstdint>

struct LinkHandle;

// Where the module keeps what these commands read and write (registers numbered from 1).
constexpr int IDENTITY_TEXT_REGISTER = 8177;   // 11 registers, the first 10 hold the text
constexpr int IDENTITY_TEXT_REGISTERS = 11;
constexpr int IDENTITY_CHECK_REGISTER = 8188;
constexpr uint16_t IDENTITY_SIGNATURE = 0x9990; // the check word with its low 4 bits cleared
constexpr int BOOT_CODE_FILE = 128;
constexpr int BOOT_CODE_RECORD = 512;
constexpr int BOOT_CODE_WORDS = 21;
constexpr int JTAG_FILE = 60100;
constexpr int JTAG_DEFAULT_DEVICES = 13;        // assumed when the count cannot be read
constexpr int EEPROM_COMMAND_REGISTER = 8174;
constexpr uint16_t EEPROM_COPY_COMMAND = 0xC5C5;

constexpr int REVISION_TEXT_SIZE = 21; // 20 characters and the terminator

// Whether the identity check word says the identity registers hold a valid text.
bool IdentityCheckPasses(uint16_t checkWord);

// The identity text from the 10 text registers: two characters each, high byte first.
void IdentityTextFromWords(const uint16_t words[10], char out[REVISION_TEXT_SIZE]);

// The boot code text from the first 20 words of its record: the low byte of each.
void BootCodeFromWords(const uint16_t words[20], char out[REVISION_TEXT_SIZE]);

// The four-character identification of one device from its two words.
void JtagDeviceText(const uint16_t words[2], char out[5]);

// The JTAG chain in four columns of up to ceil(n / 4) rows; the window holds at most
// JTAG_MAX_DEVICES, so a larger count read from the module is cut to that.
constexpr int JTAG_COLUMNS = 4;
constexpr int JTAG_MAX_DEVICES = 48;
int JtagDeviceCount(int countRead);
int JtagRowsPerColumn(int devices);
struct JtagCell {
    int row;          // screen row
    int numberColumn; // where the device number goes
    int idColumn;     // where its identification goes
};
JtagCell JtagCellPlace(int device, int rowsPerColumn);
int RevisionWindowBottom(int devices);

// What the EEPROM command's read-back value means: nullptr when the copy was made, otherwise
// the message to show.
const char *EepromOutcomeText(uint16_t readBack, char *buffer, size_t size);

// The module's identity text, or "Unknown" when it cannot be read or fails its check.
const char *ModuleIdentityText(LinkHandle *link);
// The module's boot code text (blank when it cannot be read).
const char *BootCodeText(LinkHandle *link);

// "view module Revision": identity, boot code and the JTAG chain, until Enter or Esc.
void ShowModuleRevisions();

// "Write setup to EEPROM": asks the module to copy its setup into its EEPROM and reports the
// outcome.
void WriteSetupToEeprom();
