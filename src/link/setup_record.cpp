/*
 * Holds the program's setup record with its defaults, the baud rate table, and the conversion
 * between a SetupRecord and its 150-byte stored form. VisitSetupFields names the fields once, in
 * stored order. EncodeSetup and DecodeSetup pass it lambdas that write or read each field through
 * a SetupBytes cursor, so both directions follow one layout.
 */
#include "link/setup_record.h"

#include <cstring>
#include <initializer_list>

SetupRecord Setup = DefaultSetup();

const char *const BAUD_WORDS[] = {"50",   "75",   "110",  "134.5", "150",   "300",
                                  "600",  "1200", "1800", "2400",  "3600",  "4800",
                                  "7200", "9600", "14400", "19200", nullptr};
const char *const DATA_BITS_WORDS[] = {"7", "8", nullptr};
const char *const STOP_BITS_WORDS[] = {"1", "2", nullptr};
const char *const PARITY_WORDS[] = {"NONE", "EVEN", "ODD", nullptr};

namespace {

// Parallel to BAUD_WORDS by index; 134.5 is held as 134 because the rates are whole numbers.
const long BAUD_RATES[] = {50,   75,   110,  134,  150,  300,  600,   1200,
                           1800, 2400, 3600, 4800, 7200, 9600, 14400, 19200};
constexpr int BAUD_RATE_COUNT = int(sizeof BAUD_RATES / sizeof BAUD_RATES[0]);
constexpr int DEFAULT_BAUD_INDEX = 13;

} // namespace

long BaudRateOf(uint16_t index)
{
    // Index 13 holds 9600; any index of 16 or more, such as 40, yields that rate instead of
    // reading past the table.
    return BAUD_RATES[index < BAUD_RATE_COUNT ? index : DEFAULT_BAUD_INDEX];
}

SetupRecord DefaultSetup()
{
    // Value-initialised, so every field not set below, including both text fields, starts at zero.
    SetupRecord r{};
    r.LinkType = LT_MODBUS_RTU;
    r.baudRate = 13; // 9600
    r.dataBits = 1;  // 8
    r.parity = 1;    // EVEN
    r.route.count = 1;
    r.route.values[0] = 255;
    r.termBaudRate = 13;
    r.termDataBits = 1;
    std::strcpy(r.reservedText, "EDIT.COM");
    r.viewerScreenSize = 20;
    r.viewerStartRegister = 1;
    r.timeout = 500;
    r.tcpPort = 502;
    return r;
}

namespace {

// Walks the stored layout in order, either writing or reading each field.
class SetupBytes {
public:
    explicit SetupBytes(uint8_t *bytes) : bytes_(bytes) {}

    // Low byte first: 500 (0x01F4) is stored as 0xF4 followed by 0x01.
    void Put(uint16_t v)
    {
        bytes_[at_] = uint8_t(v & 0xFF);
        bytes_[at_ + 1] = uint8_t(v >> 8);
        at_ += 2;
    }
    uint16_t Get()
    {
        uint16_t v = uint16_t(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    void PutText(const char *text)
    {
        // Copies all SETUP_TEXT_SIZE bytes, including any after the terminator, so those bytes are
        // stored and compared as well.
        std::memcpy(bytes_ + at_, text, SETUP_TEXT_SIZE);
        at_ += SETUP_TEXT_SIZE;
    }
    void GetText(char *text)
    {
        std::memcpy(text, bytes_ + at_, SETUP_TEXT_SIZE);
        at_ += SETUP_TEXT_SIZE;
    }

private:
    uint8_t *bytes_;
    int at_ = 0;
};

// One list of the word fields in stored order, shared by encoding and decoding.
template <typename Record, typename Word, typename Text>
void VisitSetupFields(Record &r, Word word, Text text)
{
    // With the header's layout the walk covers 9 words up to byte 18, route values up to 34, 7
    // words up to 48, text up to 90, 8 words up to 106, text up to 148 and one last word up to
    // 150.
    for (auto *w : {&r.LinkType, &r.port, &r.reserved4, &r.baudRate, &r.dataBits, &r.stopBits,
                    &r.parity, &r.errorCheck, &r.route.count})
        word(*w);
    for (auto &v : r.route.values)
        word(v);
    for (auto *w : {&r.reserved34, &r.reserved36, &r.termPort, &r.termBaudRate, &r.termDataBits,
                    &r.termStopBits, &r.termParity})
        word(*w);
    text(r.reservedText);
    for (auto *w : {&r.viewerPriority, &r.viewerStatusRegs, &r.viewerScreenSize,
                    &r.viewerStartRegister, &r.viewerIdentify, &r.TrapErrors, &r.timeout,
                    &r.tcpPort})
        word(*w);
    text(r.host);
    word(r.viewerRegisterSet);
}

} // namespace

void EncodeSetup(const SetupRecord &record, uint8_t out[SETUP_RECORD_SIZE])
{
    // The visitor needs a modifiable record, so the const argument is copied.
    SetupRecord copy = record;
    SetupBytes bytes(out);
    VisitSetupFields(copy, [&](uint16_t &w) { bytes.Put(w); }, [&](char *t) { bytes.PutText(t); });
}

SetupRecord DecodeSetup(const uint8_t in[SETUP_RECORD_SIZE])
{
    SetupRecord r{};
    // SetupBytes takes a writable pointer, so the const input is copied first.
    uint8_t copy[SETUP_RECORD_SIZE];
    std::memcpy(copy, in, SETUP_RECORD_SIZE);
    SetupBytes bytes(copy);
    VisitSetupFields(r, [&](uint16_t &w) { w = bytes.Get(); }, [&](char *t) { bytes.GetText(t); });
    return r;
}

bool SetupRecordsDiffer(const SetupRecord &a, const SetupRecord &b)
{
    uint8_t x[SETUP_RECORD_SIZE], y[SETUP_RECORD_SIZE];
    // Compares exactly the stored bytes, text bytes after the terminator included.
    EncodeSetup(a, x);
    EncodeSetup(b, y);
    return std::memcmp(x, y, SETUP_RECORD_SIZE) != 0;
}
