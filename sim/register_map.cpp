/*
 * Keeps every module register in one word vector indexed by register number, zeroed and then given
 * its defaults at construction. Most registers are plain storage; ReadOne computes status, scan
 * time, memory type and the identity word when read, and Write refuses read-only registers, holds
 * the EEPROM copy answer for the next read and marks flash out of date after configuration writes.
 * Statistics counters and the serial port record live in the same vector, so the links' counters
 * and a master's configuration writes meet in one place.
 */
#include "register_map.h"

#include <iterator>

#include <algorithm>

namespace sim {
namespace {

// Control bits written to 1001 and the status bits ReadOne derives from them; the last flag lives
// in 1055.
constexpr uint16_t CONTROL_DISABLE_OUTPUTS = 0x0002;
constexpr uint16_t CONTROL_HALT = 0x0004;
constexpr uint16_t STATUS_HALTED = 0x0001;
constexpr uint16_t STATUS_OUTPUTS_DISABLED = 0x0002;
constexpr uint16_t STATUS_RUNNING = 0x0004;
constexpr uint16_t STATUS_KEY_IN_RUN = 0x0100;
constexpr uint16_t STATUS2_FLASH_OUT_OF_DATE = 0x0001;

// ReadFile serves the boot text from record 512 of file 128 and the device chain from record 0 of
// file 60100.
constexpr uint32_t BOOT_CODE_FILE = 128;
constexpr uint32_t BOOT_CODE_RECORD = 512;
constexpr uint32_t JTAG_FILE = 60100;
constexpr uint32_t LAST_FILE_RECORD = 9999;

uint16_t IpHigh(int a, int b) { return uint16_t(a << 8 | b); }

// Two characters per word, high byte first, padded with spaces.
void StoreText(std::vector<uint16_t> &words, uint32_t first, int wordCount, const std::string &text)
{
    // The default "VARN 2.10" gives 0x5641 as the first word and 0x3020 as the fifth, '0' paired
    // with a pad space; words six to ten are 0x2020.
    for (int i = 0; i < wordCount; ++i) {
        size_t at = size_t(i) * 2;
        uint8_t hi = at < text.size() ? uint8_t(text[at]) : ' ';
        uint8_t lo = at + 1 < text.size() ? uint8_t(text[at + 1]) : ' ';
        words[first + i] = uint16_t(hi << 8 | lo);
    }
}

} // namespace

// One word more than LAST_REGISTER, so register numbers index it directly; word 0 is never used.
RegisterMap::RegisterMap(const ModuleSettings &settings) : words_(LAST_REGISTER + 1, 0)
{
    SetDefaults(settings);
}

void RegisterMap::SetPortDefaults()
{
    // Five 32-word records from 8003, record 0 the Ethernet port and records 1 to 4 serial, ending
    // at 8162, the top of a configuration range; words not set here stay 0.
    static const uint16_t drops[5] = {0, 1, 101, 2, 102};
    for (int p = 0; p < 5; ++p) {
        uint16_t *r = &words_[REG_PORT_RECORDS + PORT_RECORD_WORDS * p];
        bool ethernet = p == 0;
        r[0] = drops[p];
        r[1] = ethernet ? 4 : 13;
        r[2] = 1;
        r[3] = 2;
        r[4] = 0;
        r[5] = ethernet ? 260 : (p == 1 ? 19 : 272);
        r[6] = 128;
        r[7] = 100;
        r[8] = 100;
        r[10] = 10;
        r[20] = 4;
        r[21] = 16;
        r[22] = ethernet ? 64 : 32;
        r[27] = ethernet ? 13 : 12;
        r[28] = ethernet ? 0 : 1;
    }
}

void RegisterMap::SetDefaults(const ModuleSettings &settings)
{
    eepromEquipped_ = settings.eepromEquipped;

    // I/O mapper: an output run on slot 1 and an input run on slot 2, with output defaults.
    const uint16_t mapper[] = {100, 0, 4, 0x0001, 200, 0, 8, 0x0102};
    // The mapper words go to registers 1 to 8; registers 30100 to 30103 get 0x1000 to 0x4000.
    std::copy(std::begin(mapper), std::end(mapper), &words_[1]);
    for (uint32_t n = 0; n < 4; ++n)
        words_[REG_OUTPUT_DEFAULTS + 100 + n] = uint16_t(0x1000 * (n + 1));

    words_[REG_CONTROL] = 0;
    words_[REG_SCAN_TIME] = 25;

    // IP routing: 10.10.10.10/255.0.0.0, interface route type 1, default route type 2.
    words_[REG_IP_ROUTING + 0] = IpHigh(10, 10);
    words_[REG_IP_ROUTING + 1] = IpHigh(10, 10);
    words_[REG_IP_ROUTING + 2] = IpHigh(255, 0);
    words_[REG_IP_ROUTING + 5] = 1;
    words_[REG_IP_ROUTING + 11] = 2;
    words_[REG_IP_ROUTING + 96] = 6000;
    words_[REG_IP_ROUTING + 97] = 100;
    words_[REG_IP_ROUTING + 98] = 1100;
    words_[REG_IP_ROUTING + 99] = 600;

    // Watchdog 100, high word first; rack "None".
    words_[REG_MASTERS + 9] = 100;

    // A locally administered MAC address: 02:56:41:52:4E:01.
    words_[REG_MAC + 0] = 0x0256;
    words_[REG_MAC + 1] = 0x4152;
    words_[REG_MAC + 2] = 0x4E01;

    SetPortDefaults();
    // Record 1 (8035) is the serial port that SerialDrop reads; its flags word is 8062, and bit 0
    // of it is the CRC choice.
    words_[REG_PORT_RECORDS + PORT_RECORD_WORDS + 0] = settings.drop;
    if (settings.crcErrorCheck)
        words_[REG_PORT_RECORDS + PORT_RECORD_WORDS + PORT_FLAGS_WORD] |= 1;

    words_[REG_MEMORY_TYPE] = MEMORY_TYPE_EEPROM;
    StoreText(words_, REG_IDENTITY + 1, 10, settings.identity.substr(0, 20));
    words_[REG_IDENTITY + 11] = 0x0210; // firmware revision 2.10
    words_[REG_SIGNATURE] = MODULE_SIGNATURE;

    const std::string boot = "BOOT 1.05 2024-03-11";
    // One character per word, in the low byte; the unused words stay 0.
    for (size_t i = 0; i < bootCode_.size(); ++i)
        bootCode_[i] = i < boot.size() ? uint8_t(boot[i]) : 0;
    // Device count, then two words (four characters) per device: the module's chain of
    // thirteen programmable parts.
    const char *const chain[] = {"CPLD", "FPGA", "EQ10", "PHY0", "PHY1", "UART", "SRAM",
                                 "FLSH", "EEPR", "DSP0", "DSP1", "CLK0", "BUFR"};
    // The count comes first, 13, then two words per name, "CPLD" giving 0x4350 and 0x4C44: 27
    // words in all.
    jtagChain_ = {uint16_t(std::size(chain))};
    for (const char *name : chain) {
        jtagChain_.push_back(uint16_t(uint8_t(name[0]) << 8 | uint8_t(name[1])));
        jtagChain_.push_back(uint16_t(uint8_t(name[2]) << 8 | uint8_t(name[3])));
    }
}

bool RegisterMap::IsReadOnly(uint32_t reg) const
{
    return (reg >= REG_IDENTITY && reg <= REG_SIGNATURE) || (reg >= REG_MAC && reg <= REG_MAC + 2);
}

bool RegisterMap::IsConfiguration(uint32_t reg) const
{
    // A write touching any of these ranges sets the flash-out-of-date bit.
    return (reg >= 1 && reg <= 200) || (reg >= REG_IP_ROUTING && reg <= 3042) ||
           (reg >= REG_AUTOSCAN && reg < REG_AUTOSCAN + 4 * 145) ||
           (reg >= REG_PORT_TABLE && reg <= 8162) || reg == REG_GLOBAL_FLAGS;
}

uint16_t RegisterMap::ReadOne(uint32_t reg, const Requester &who)
{
    switch (reg) {
    // Status is derived from the control word, with key-in-run always set: control 0 reads 0x0104,
    // control 0x0006 reads 0x0103.
    case REG_STATUS: {
        uint16_t control = words_[REG_CONTROL];
        uint16_t status = STATUS_KEY_IN_RUN;
        status |= (control & CONTROL_HALT) ? STATUS_HALTED : STATUS_RUNNING;
        if (control & CONTROL_DISABLE_OUTPUTS)
            status |= STATUS_OUTPUTS_DISABLED;
        return status;
    }
    case REG_SCAN_TIME:
        // A scan time that wanders a little, as a running module's does.
        return uint16_t(words_[REG_SCAN_TIME] + (scanTick_++ % 4));
    case REG_MEMORY_TYPE:
        // Only the first read after an EEPROM command sees its answer; later reads give the stored
        // 4, which Write never changes.
        if (eepromAnswerPending_) {
            eepromAnswerPending_ = false;
            return eepromAnswer_;
        }
        return words_[reg];
    case REG_IDENTITY:
        // A serial requester reads 0x8001 for PORT 1; a network requester reads 0.
        return who.serialPortNumber ? uint16_t(0x8000 | who.serialPortNumber) : 0;
    default:
        return words_[reg];
    }
}

uint8_t RegisterMap::Read(uint32_t first, uint32_t count, const Requester &who, uint16_t *out)
{
    // Comparing count with the room above first keeps first + count from wrapping: first 65536
    // allows count 1 but not 2. A count of 0 passes and reads nothing.
    if (first < 1 || first > LAST_REGISTER || count > LAST_REGISTER - first + 1)
        return EX_ILLEGAL_ADDRESS;
    // Stored before the loop, so a read covering 1013 and 1014 returns this client's own address,
    // high half first.
    if (who.peerIp) {
        words_[REG_CURRENT_MASTER] = uint16_t(who.peerIp >> 16);
        words_[REG_CURRENT_MASTER + 1] = uint16_t(who.peerIp);
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = ReadOne(first + i, who);
    return EX_NONE;
}

uint8_t RegisterMap::Write(uint32_t first, uint32_t count, const uint16_t *values, const Requester &)
{
    if (first < 1 || first > LAST_REGISTER || count > LAST_REGISTER - first + 1)
        return EX_ILLEGAL_ADDRESS;
    // All registers are checked before any is written, so a refusal midway changes nothing.
    bool configuration = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t reg = first + i;
        if (IsReadOnly(reg))
            return EX_ILLEGAL_ADDRESS;
        if (reg == REG_MEMORY_TYPE && values[i] != EEPROM_COMMAND)
            return EX_ILLEGAL_VALUE;
        configuration |= IsConfiguration(reg);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t reg = first + i;
        if (reg == REG_MEMORY_TYPE) {
            // The EEPROM copy: the register reads 0 once the copy is made. A module without
            // EEPROM leaves the command standing, so it reads back unanswered.
            eepromAnswerPending_ = true;
            eepromAnswer_ = eepromEquipped_ ? 0 : EEPROM_COMMAND;
            if (eepromEquipped_)
                words_[REG_STATUS2] &= uint16_t(~STATUS2_FLASH_OUT_OF_DATE);
        } else if (reg >= REG_STATUS && reg < REG_STATUS + 4) {
            // Status, scan time and current master are the module's own; writes leave them.
        } else {
            words_[reg] = values[i];
        }
    }
    // Set after the EEPROM copy is handled, so a write covering both 8162 and 8174 still ends out
    // of date.
    if (configuration)
        words_[REG_STATUS2] |= STATUS2_FLASH_OUT_OF_DATE;
    return EX_NONE;
}

uint8_t RegisterMap::ReadFile(uint32_t file, uint32_t record, uint32_t count, uint16_t *out) const
{
    // Records run 0 to 9999 and record + count may be at most 10000: record 9999 allows a count of
    // 1.
    if (record > LAST_FILE_RECORD || count > LAST_FILE_RECORD + 1 - record)
        return EX_ILLEGAL_ADDRESS;
    if (file == BOOT_CODE_FILE) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t r = record + i;
            // Record 510 with count 4 gives 0, 0 and then the first two boot words.
            out[i] = (r >= BOOT_CODE_RECORD && r < BOOT_CODE_RECORD + bootCode_.size())
                         ? bootCode_[r - BOOT_CODE_RECORD] : 0;
        }
        return EX_NONE;
    }
    if (file == JTAG_FILE) {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = record + i < jtagChain_.size() ? jtagChain_[record + i] : 0;
        return EX_NONE;
    }
    return EX_ILLEGAL_ADDRESS;
}

void RegisterMap::Count(StatPort port, int word, uint32_t n)
{
    // The serial block starts 32 words up, so its SW_CHARS_SENT is register 2096; the sum wraps,
    // 0xFFFF plus 1 giving 0.
    uint16_t &w = words_[REG_STATISTICS + 32 * port + word];
    w = uint16_t(w + n);
}

void RegisterMap::SetCounter(StatPort port, int word, uint16_t value)
{
    words_[REG_STATISTICS + 32 * port + word] = value;
}

uint16_t RegisterMap::Counter(StatPort port, int word) const
{
    return words_[REG_STATISTICS + 32 * port + word];
}

void RegisterMap::NoteRoute(StatPort port, const uint8_t *route, int length)
{
    // Missing bytes are 0: drops 0x01 and 0x0A store 0x010A and 0x0000.
    uint8_t bytes[4] = {0, 0, 0, 0};
    for (int i = 0; i < length && i < 4; ++i)
        bytes[i] = route[i];
    SetCounter(port, SW_LAST_ROUTE, uint16_t(bytes[0] << 8 | bytes[1]));
    SetCounter(port, SW_LAST_ROUTE + 1, uint16_t(bytes[2] << 8 | bytes[3]));
}

uint16_t RegisterMap::SerialDrop() const
{
    return words_[REG_PORT_RECORDS + PORT_RECORD_WORDS];
}

bool RegisterMap::SerialCrcErrorCheck() const
{
    return words_[REG_PORT_RECORDS + PORT_RECORD_WORDS + PORT_FLAGS_WORD] & 1;
}

} // namespace sim
