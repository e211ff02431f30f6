/*
 * Serves the gateway's text protocol on a serial line. GatewaySlave gathers 7-bit characters up to
 * a carriage return, trims the line and, unless the mute fault holds, passes it to
 * ServeGatewayCommand, which parses the numbers, reads or writes the RegisterMap for the requester
 * and counts the outcome in the map's statistics. The answer gets a carriage return, goes through
 * ShapeReply and is sent on the line.
 */
#include "gateway.h"

#include <cctype>

#include "replies.h"

namespace sim {
namespace {

// Characters past this many are dropped, and the line is answered "LINE TOO LONG" instead of being
// served.
constexpr size_t MAX_LINE = 1024;
// Most hops an "A" command may give, each from 0 to 255.
constexpr size_t MAX_ROUTE = 8;
// Most registers one "R" or "W" may cover; it also sizes their value buffers.
constexpr unsigned MAX_REGISTERS = 128;

// Numbers separated by spaces or commas; false on anything else or a number above max.
bool ParseNumbers(const std::string &text, unsigned long max, std::vector<unsigned long> &out)
{
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == ',' || text[i] == '\t') {
            ++i;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        unsigned long v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // The bound is checked after every digit, so with max 255 the text "256" fails at its
            // third digit and v never grows past about ten times max.
            v = v * 10 + unsigned(text[i++] - '0');
            if (v > max)
                return false;
        }
        out.push_back(v);
    }
    return true;
}

} // namespace

std::string ServeGatewayCommand(RegisterMap &map, const Requester &who, const std::string &line,
                                std::vector<unsigned> &route)
{
    // OnByte drops empty lines, so line[0] exists; it is upper-cased so "r" works, and the numbers
    // follow it with or without a space, as in "R10 5".
    char command = char(std::toupper(static_cast<unsigned char>(line[0])));
    std::vector<unsigned long> n;
    switch (command) {
    case 'A':
        // "A" with no numbers clears the route.
        if (!ParseNumbers(line.substr(1), 255, n) || n.size() > MAX_ROUTE)
            return "ILLEGAL ROUTE";
        route.assign(n.begin(), n.end());
        return "";
    case 'R': {
        // Exactly an address and a count; the count must then be 1 to 128.
        if (!ParseNumbers(line.substr(1), LAST_REGISTER, n) || n.size() != 2)
            return "SYNTAX ERROR";
        if (n[1] < 1 || n[1] > MAX_REGISTERS)
            return "ILLEGAL COUNT";
        uint16_t values[MAX_REGISTERS];
        // Any exception the map reports is answered "ILLEGAL ADDRESS".
        if (map.Read(uint32_t(n[0]), uint32_t(n[1]), who, values) != EX_NONE) {
            map.Count(who.port, SW_ILLEGAL_REQUESTS);
            return "ILLEGAL ADDRESS";
        }
        map.Count(who.port, SW_READS);
        // "R 100 3" over values 1, 2 and 3 gives "1 2 3\r", and OnByte adds the second carriage
        // return.
        std::string reply;
        for (unsigned long i = 0; i < n[1]; ++i)
            reply += (i ? " " : "") + std::to_string(values[i]);
        // The line of values, then the empty line that ends every answer.
        return reply + "\r";
    }
    case 'W': {
        // An address and 1 to 128 values; the values pass the parse with the address's bound and
        // must then fit in 16 bits.
        if (!ParseNumbers(line.substr(1), LAST_REGISTER, n) || n.size() < 2 ||
            n.size() - 1 > MAX_REGISTERS)
            return "SYNTAX ERROR";
        uint16_t values[MAX_REGISTERS];
        for (size_t i = 1; i < n.size(); ++i) {
            if (n[i] > 0xFFFF)
                return "ILLEGAL VALUE";
            values[i - 1] = uint16_t(n[i]);
        }
        if (map.Write(uint32_t(n[0]), uint32_t(n.size() - 1), values, who) != EX_NONE) {
            map.Count(who.port, SW_ILLEGAL_REQUESTS);
            return "WRITE REFUSED";
        }
        map.Count(who.port, SW_WRITES);
        return "";
    }
    default:
        // Only unknown letters, illegal reads and refused writes count as illegal requests; "A"
        // counts nothing.
        map.Count(who.port, SW_ILLEGAL_REQUESTS);
        return "UNKNOWN COMMAND";
    }
}

void GatewaySlave::OnByte(uint8_t c, Micros)
{
    // Clearing the top bit makes a character with a parity bit in bit 7 read as ASCII; line feeds
    // are ignored, so CR and CR LF both end a line.
    c &= 0x7F;
    if (c == '\n')
        return;
    if (c != '\r') {
        // An over-long line keeps its first MAX_LINE characters but still ends at its carriage
        // return.
        if (text_.size() < MAX_LINE)
            text_ += char(c);
        else
            overflow_ = true;
        return;
    }
    std::string line;
    // The swap leaves text_ empty for the next line before this one is served.
    line.swap(text_);
    bool overflow = overflow_;
    overflow_ = false;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos)
        return; // an empty line asks nothing
    line.erase(0, start);
    // Empty lines return before the mute check and before being counted as received.
    if (Muted(faults_))
        return;
    // Every non-empty line counts as received, even one too long or one of an unknown command.
    map_.Count(STAT_SERIAL, SW_VALID_RECEIVED);
    std::string answer = overflow ? "LINE TOO LONG" : ServeGatewayCommand(map_, line_.Who(), line, route_);
    std::vector<uint8_t> bytes(answer.begin(), answer.end());
    bytes.push_back('\r');
    Micros delay = 0;
    // A reply that ShapeReply refuses is not sent; otherwise it leaves after the delay it sets.
    if (ShapeReply(faults_, bytes, bytes.size() - 1, delay))
        line_.Send(bytes.data(), bytes.size(), delay);
}

} // namespace sim
