/*
 * Simulates a flash loader driven by text commands that start with a colon and end with a carriage
 * return. OnByte gathers a command and Serve dispatches on it: N and R answer fixed lines, K sets
 * or clears the key that erasing and programming need, W and Z42 program bytes into a sparse flash
 * map while recording what was asked, and C reports the difference of the two sums. Every answer
 * passes the loader's fault hooks and ShapeReply before going out on the line.
 */
#include "loader.h"

#include <cctype>
#include <cstdio>

#include "replies.h"

namespace sim {
namespace {

constexpr size_t MAX_COMMAND = 80;
// Six hex digits reach exactly this size; a seven-digit address beyond it fails the range check in
// Program.
constexpr uint32_t FLASH_SIZE = 0x1000000;
// Caps the count of distinct flash addresses programmed since the last erase.
constexpr size_t MAX_PROGRAMMED = 4u << 20;
constexpr size_t MAX_BYTES_PER_COMMAND = 8;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The caller must make sure s holds at+digits characters; Program does so through its length
// arithmetic.
bool ParseHex(const std::string &s, size_t at, size_t digits, uint32_t &out)
{
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = HexDigit(s[at + i]);
        if (d < 0)
            return false;
        out = out << 4 | uint32_t(d);
    }
    return true;
}

} // namespace

void LoaderSlave::OnByte(uint8_t c, Micros)
{
    // A colon always starts a fresh command, even in the middle of one, so a garbled command is
    // dropped once the next begins.
    if (c == ':') {
        collecting_ = true;
        text_.clear();
        return;
    }
    if (!collecting_)
        return;
    if (c == '\r') {
        collecting_ = false;
        Serve(text_);
        return;
    }
    // Collecting stops after MAX_COMMAND characters, so the rest of the command and its carriage
    // return are ignored.
    if (text_.size() >= MAX_COMMAND) {
        collecting_ = false; // an over-long command is no command: wait for the next colon
        return;
    }
    text_ += char(c);
}

void LoaderSlave::Serve(const std::string &command)
{
    if (command.empty() || Muted(faults_))
        return;
    map_.Count(STAT_SERIAL, SW_VALID_RECEIVED);
    char letter = command[0];
    if (command == "N") {
        AnswerLine('N', cardType_);
    } else if (command == "R") {
        AnswerLine('R', revision_);
    } else if (letter == 'K') {
        // Any command starting with K answers; only "K0" sets the key, and e.g. "K1" clears it and
        // answers VOLTAGE_LOW.
        keySet_ = command == "K0";
        AnswerStatus('K', keySet_ ? 0 : VOLTAGE_LOW);
    } else if (command == "E") {
        // Without the key an erase changes nothing but still answers.
        if (keySet_) {
            flash_.clear();
            intended_.clear();
        }
        AnswerStatus('E', keySet_ ? 0 : VOLTAGE_LOW);
    } else if (letter == 'W' || command.compare(0, 3, "Z42") == 0) {
        // W's data starts after one character and Z42's after three; the answer carries 'W' or
        // 'Z', so loader faults named for Z apply to Z42.
        uint8_t status = keySet_ ? Program(command.substr(letter == 'W' ? 1 : 3)) : VOLTAGE_LOW;
        AnswerStatus(letter, status);
    } else if (command == "C") {
        uint32_t difference = ChecksumDifference();
        // The checksum fault turns a zero difference into 0xFFFFFFFF and leaves a nonzero one as
        // it is.
        if (faults_.Fire(FAULT_LOADER_CHECKSUM))
            difference = difference ? difference : 0xFFFFFFFF;
        char text[16];
        std::snprintf(text, sizeof text, "%08X", unsigned(difference));
        AnswerLine('C', text);
    } else {
        map_.Count(STAT_SERIAL, SW_ILLEGAL_REQUESTS);
        Answer("?\r\n");
    }
}

// Address (six hexadecimal digits, seven when the count of digits is odd), then the bytes.
// Flash only clears bits: programming over bytes that were not erased fails verification.
uint8_t LoaderSlave::Program(const std::string &hex)
{
    // Odd lengths take a seven-digit address so that the data stays in whole bytes: "0001004142"
    // is address 000100 with bytes 41 and 42.
    size_t addressDigits = hex.size() % 2 ? 7 : 6;
    if (hex.size() < addressDigits)
        return PROGRAM_FAILED;
    size_t count = (hex.size() - addressDigits) / 2;
    uint32_t address = 0;
    if (count > MAX_BYTES_PER_COMMAND || !ParseHex(hex, 0, addressDigits, address) ||
        address + count > FLASH_SIZE || flash_.size() + count > MAX_PROGRAMMED)
        return PROGRAM_FAILED;
    uint8_t bytes[MAX_BYTES_PER_COMMAND];
    // Every byte is parsed before any is written, so a bad digit leaves the flash as it was.
    for (size_t i = 0; i < count; ++i) {
        uint32_t b = 0;
        if (!ParseHex(hex, addressDigits + 2 * i, 2, b))
            return PROGRAM_FAILED;
        bytes[i] = uint8_t(b);
    }
    uint8_t status = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t at = address + uint32_t(i);
        auto old = flash_.find(at);
        // Unwritten flash reads 0xFF, and the AND keeps only cleared bits: 0x0F over 0xF0 stores
        // 0x00 and sets VERIFY_FAILED.
        uint8_t now = uint8_t((old == flash_.end() ? 0xFF : old->second) & bytes[i]);
        // Reprogramming an address does not add to flash_.size(), so it does not count again
        // against MAX_PROGRAMMED.
        flash_[at] = now;
        intended_[at] = bytes[i];
        if (now != bytes[i])
            status |= VERIFY_FAILED;
    }
    return status;
}

// Zero when every byte the programming commands asked for is in the flash.
uint32_t LoaderSlave::ChecksumDifference() const
{
    uint32_t intended = 0, actual = 0;
    // Program writes flash_ and intended_ together and an erase clears both, so at() finds each
    // address; the sums wrap modulo 2^32, and intended 0x0F against flash 0x00 gives 0x0F.
    for (const auto &[address, byte] : intended_) {
        intended += byte;
        actual += flash_.at(address);
    }
    return intended - actual;
}

// Silence is checked first, so a command that is both silenced and given a status stays silent
// without advancing the status fault's count; any nonzero status, real or injected, counts as an
// illegal request.
void LoaderSlave::AnswerStatus(char command, uint8_t status)
{
    if (faults_.Fire(FAULT_LOADER_SILENT, command))
        return;
    if (Fault *f = faults_.Fire(FAULT_LOADER_STATUS, command))
        status = uint8_t(f->arg);
    if (status)
        map_.Count(STAT_SERIAL, SW_ILLEGAL_REQUESTS);
    char text[8];
    std::snprintf(text, sizeof text, "%02X\r", status);
    // Status 0 goes out as "00\r\nOK\n".
    Answer(std::string(text) + "\nOK\n");
}

void LoaderSlave::AnswerLine(char command, const std::string &text)
{
    if (faults_.Fire(FAULT_LOADER_SILENT, command))
        return;
    Answer(text + "\r\n");
}

void LoaderSlave::Answer(std::string text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    Micros delay = 0;
    // ShapeReply may drop the answer, in which case nothing is sent.
    if (ShapeReply(faults_, bytes, 0, delay))
        line_.Send(bytes.data(), bytes.size(), delay);
}

} // namespace sim
