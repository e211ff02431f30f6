// The module's register map: configuration, identity, control and status, statistics counters
// and the general references, with the behaviour a module shows when they are read or written.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Modbus exception codes the module answers with.
enum ExceptionCode : uint8_t {
    EX_NONE = 0,
    EX_ILLEGAL_FUNCTION = 1,
    EX_ILLEGAL_ADDRESS = 2,
    EX_ILLEGAL_VALUE = 3,
    EX_TARGET_NO_REPLY = 11,
};

// The two statistics blocks: 32 counters each from register 2049 + 32 * port.
enum StatPort { STAT_ETHERNET = 0, STAT_SERIAL = 1 };

// Counter words of a statistics block (the Ethernet block in TCP modes reuses some words
// with its own meaning, noted after the slash).
enum StatWord {
    SW_VALID_RECEIVED = 0,   // / connections reset by peer
    SW_INVALID_RECEIVED = 2,
    SW_SENT_ACKED = 5,       // / replies sent
    SW_TX_LOST = 6,
    SW_TX_RETRIES = 7,
    SW_ILLEGAL_REQUESTS = 9,
    SW_PRIORITY_READS = 10,  // / local reads
    SW_PRIORITY_WRITES = 11, // / local writes
    SW_READS = 12,           // / open connections
    SW_WRITES = 13,          // / client connections
    SW_CHARS_SENT = 15,      // / frames sent
    SW_CHARS_RECEIVED = 16,  // / frames received
    SW_CHANNEL_DELAY = 23,
    SW_LAST_ROUTE = 24,      // two words
    SW_BUFFERS_IN_USE = 31,
};
constexpr int SW_CONNECTIONS_RESET = 0;
constexpr int SW_LOCAL_READS = 10;
constexpr int SW_LOCAL_WRITES = 11;
constexpr int SW_OPEN_CONNECTIONS = 12;
constexpr int SW_CLIENT_CONNECTIONS = 13;

// Who is asking: decides register 8176 and which statistics block counts the request.
struct Requester {
    StatPort port = STAT_ETHERNET;
    uint8_t serialPortNumber = 0; // 1 for PORT 1 when the request came in on a serial link
    uint32_t peerIp = 0;          // IPv4 of a TCP client, first octet in the high byte
};

struct ModuleSettings {
    std::string identity = "VARN 2.10";
    uint16_t drop = 1;
    bool eepromEquipped = true;
    bool crcErrorCheck = false;
};

// First registers of the blocks (1-based, as the program numbers them).
constexpr uint32_t REG_CONTROL = 1001;
constexpr uint32_t REG_STATUS = 1011;
constexpr uint32_t REG_SCAN_TIME = 1012;
constexpr uint32_t REG_CURRENT_MASTER = 1013;
constexpr uint32_t REG_STATUS2 = 1055;
constexpr uint32_t REG_STATISTICS = 2049;
constexpr uint32_t REG_IP_ROUTING = 2900;
constexpr uint32_t REG_MASTERS = 3000;
constexpr uint32_t REG_MAC = 3300;
constexpr uint32_t REG_AUTOSCAN = 3410;
constexpr uint32_t REG_PORT_TABLE = 8001;
constexpr uint32_t REG_PORT_RECORDS = 8003;
constexpr uint32_t REG_MEMORY_TYPE = 8174;
constexpr uint32_t REG_IDENTITY = 8176;
constexpr uint32_t REG_SIGNATURE = 8188;
constexpr uint32_t REG_GLOBAL_FLAGS = 8190;
constexpr uint32_t REG_OUTPUT_DEFAULTS = 30000;
constexpr uint32_t LAST_REGISTER = 65536;

constexpr uint16_t MODULE_SIGNATURE = 0x9990;
constexpr uint16_t EEPROM_COMMAND = 0xC5C5;
constexpr uint16_t MEMORY_TYPE_EEPROM = 4;
constexpr int PORT_RECORD_WORDS = 32;
constexpr int PORT_FLAGS_WORD = 27;

class RegisterMap {
public:
    explicit RegisterMap(const ModuleSettings &settings);

    // Registers first .. first + count - 1 (1-based). Return EX_NONE or the exception; a
    // refused request changes nothing.
    uint8_t Read(uint32_t first, uint32_t count, const Requester &who, uint16_t *out);
    uint8_t Write(uint32_t first, uint32_t count, const uint16_t *values, const Requester &who);

    // General reference (reference type 6): file number, record number, word count.
    uint8_t ReadFile(uint32_t file, uint32_t record, uint32_t count, uint16_t *out) const;

    // Statistics: counters are 16 bits wide and wrap, as the module's do.
    void Count(StatPort port, int word, uint32_t n = 1);
    void SetCounter(StatPort port, int word, uint16_t value);
    uint16_t Counter(StatPort port, int word) const;
    void NoteRoute(StatPort port, const uint8_t *route, int length);

    // Settings the links take from the configuration, read live so that a change written
    // by a master takes effect at once.
    uint16_t SerialDrop() const;
    bool SerialCrcErrorCheck() const;

    // Direct access for the links' own bookkeeping and the tests of the map itself.
    uint16_t Raw(uint32_t reg) const { return words_[reg]; }

private:
    void SetDefaults(const ModuleSettings &settings);
    void SetPortDefaults();
    uint16_t ReadOne(uint32_t reg, const Requester &who);
    bool IsReadOnly(uint32_t reg) const;
    bool IsConfiguration(uint32_t reg) const;

    std::vector<uint16_t> words_;   // index = register number, 0 unused
    bool eepromEquipped_ = true;
    bool eepromAnswerPending_ = false;
    uint16_t eepromAnswer_ = 0;
    uint32_t scanTick_ = 0;
    std::array<uint16_t, 21> bootCode_{};
    std::vector<uint16_t> jtagChain_;
};

} // namespace sim
