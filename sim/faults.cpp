/*
 * Parses fault specifications of the form NAME[=ARG][@N] into a FaultPlan and decides, event by
 * event, whether one fires. Add splits off the rate after '@', then the value after '=', looks the
 * name up in a fixed table and checks the value by kind. The protocol code calls Fire at each
 * event of a kind; Fire counts the event on the matching faults and returns the one that is hit,
 * and Report prints how often each fault fired.
 */
#include "faults.h"

#include <cctype>
#include <cstdlib>

namespace sim {

const char FAULT_HELP[] =
    "  faults (NAME[=ARG][@N]: each fires on every Nth event, default every one):\n"
    "    drop-reply            a reply is not sent\n"
    "    corrupt-reply         a reply has one byte inverted (serial: the last, TCP: the\n"
    "                          function code)\n"
    "    delay-reply=MS        a reply leaves MS milliseconds late\n"
    "    drop-byte             a byte sent on a serial link is lost\n"
    "    corrupt-byte          a byte sent on a serial link is inverted\n"
    "    mute[=AFTER]          after AFTER requests (default 0) nothing is answered\n"
    "    close                 a TCP connection is closed instead of answered\n"
    "    loader-status=C:HEX   loader command C (K, E, W, Z) answers status HEX\n"
    "    loader-silent=C       loader command C (K, E, W, Z, N, R, C) is not answered\n"
    "    loader-checksum       the loader reports a wrong checksum for :C\n";

namespace {

struct FaultName {
    const char *name;
    FaultKind kind;
    bool needsArg;
};

// Names match exactly; needsArg only demands a non-empty value, whose form Add then checks per
// kind, so mute, whose value is optional, is false here.
const FaultName FAULT_NAMES[] = {
    {"drop-reply", FAULT_DROP_REPLY, false},
    {"corrupt-reply", FAULT_CORRUPT_REPLY, false},
    {"delay-reply", FAULT_DELAY_REPLY, true},
    {"drop-byte", FAULT_DROP_BYTE, false},
    {"corrupt-byte", FAULT_CORRUPT_BYTE, false},
    {"mute", FAULT_MUTE, false},
    {"close", FAULT_CLOSE, false},
    {"loader-status", FAULT_LOADER_STATUS, true},
    {"loader-silent", FAULT_LOADER_SILENT, true},
    {"loader-checksum", FAULT_LOADER_CHECKSUM, false},
};

// Takes at most ten characters, all of which strtoul must consume, and the first must be a hex
// digit, so leading spaces and signs, which strtoul would skip or accept, are refused: "250" gives
// 250, "-1" and " 5" fail.
bool ParseNumber(const std::string &text, int base, uint32_t max, uint32_t &out)
{
    if (text.empty() || text.size() > 10)
        return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, base);
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(text[0])) || v > max)
        return false;
    out = uint32_t(v);
    return true;
}

// The status set holds the four commands whose answers carry a status; silence may be asked of all
// seven.
bool IsLoaderCommand(char c, bool statusOnly)
{
    const char *set = statusOnly ? "KEWZ" : "KEWZNRC";
    for (const char *p = set; *p; ++p)
        if (*p == c)
            return true;
    return false;
}

} // namespace

bool FaultPlan::Add(const std::string &text, std::string &error)
{
    Fault f;
    f.text = text;
    std::string body = text;
    // The rate is split off first, so "delay-reply=200@3" gives every=3 and the body
    // "delay-reply=200"; the rate must lie between 1 and 1000000.
    size_t at = body.find('@');
    if (at != std::string::npos) {
        if (!ParseNumber(body.substr(at + 1), 10, 1000000, f.every) || f.every == 0) {
            error = "bad fault rate in \"" + text + "\" (want @N, N from 1)";
            return false;
        }
        body.resize(at);
    }
    std::string name = body, arg;
    // Only the first '=' splits, so the value keeps any later ones and then fails its check.
    size_t eq = body.find('=');
    if (eq != std::string::npos) {
        name = body.substr(0, eq);
        arg = body.substr(eq + 1);
    }
    const FaultName *known = nullptr;
    for (const FaultName &n : FAULT_NAMES)
        if (name == n.name)
            known = &n;
    if (!known) {
        error = "unknown fault \"" + name + "\"";
        return false;
    }
    f.kind = known->kind;
    if (known->needsArg && arg.empty()) {
        error = "fault \"" + name + "\" needs a value";
        return false;
    }
    bool ok = true;
    switch (f.kind) {
    case FAULT_DELAY_REPLY:
        ok = ParseNumber(arg, 10, 60000, f.arg);
        break;
    case FAULT_MUTE:
        ok = arg.empty() || ParseNumber(arg, 10, 1000000000, f.arg);
        break;
    case FAULT_LOADER_STATUS:
        // The value has the form C:HEX, e.g. "W:41" gives command 'W' and status 0x41; a status of
        // zero, which the loader answers on success, is refused.
        ok = arg.size() >= 3 && arg[1] == ':' && IsLoaderCommand(arg[0], true) &&
             ParseNumber(arg.substr(2), 16, 0xFF, f.arg) && f.arg != 0;
        // command is set even for a bad value, but such a fault is never stored.
        f.command = arg.empty() ? 0 : arg[0];
        break;
    case FAULT_LOADER_SILENT:
        ok = arg.size() == 1 && IsLoaderCommand(arg[0], false);
        f.command = arg.empty() ? 0 : arg[0];
        break;
    default:
        // Kinds that take no value refuse one, e.g. "close=1".
        ok = arg.empty();
        break;
    }
    if (!ok) {
        error = "bad value in fault \"" + text + "\"";
        return false;
    }
    // The same fault may be given twice; each copy keeps its own counters.
    faults_.push_back(f);
    return true;
}

// Walks the faults in the order given and stops at the first one hit, so faults after it do not
// count this event.
Fault *FaultPlan::Fire(FaultKind kind, char command)
{
    for (Fault &f : faults_) {
        // A fault with command 0 matches any command.
        if (f.kind != kind || (f.command && f.command != command))
            continue;
        ++f.events;
        // mute ignores @N: with mute=2 events 1 and 2 pass and every event from the third on is
        // hit; other kinds hit when their count is a multiple of every, so @3 fires on events 3,
        // 6, 9 and so on.
        bool hit = kind == FAULT_MUTE ? f.events > f.arg : f.events % f.every == 0;
        if (hit) {
            ++f.applied;
            return &f;
        }
    }
    return nullptr;
}

void FaultPlan::Report(FILE *out) const
{
    for (const Fault &f : faults_)
        std::fprintf(out, "varnsim: fault %s applied %llu times\n", f.text.c_str(),
                     static_cast<unsigned long long>(f.applied));
}

} // namespace sim
