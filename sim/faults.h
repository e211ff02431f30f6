// Fault injection: each fault fires on every Nth event of its kind and counts what it did, so
// that tests can tell how often a master met it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

enum FaultKind {
    FAULT_DROP_REPLY,      // the reply is not sent
    FAULT_CORRUPT_REPLY,   // one byte of the reply is inverted
    FAULT_DELAY_REPLY,     // the reply leaves ARG milliseconds late
    FAULT_DROP_BYTE,       // a byte sent on a serial link is lost
    FAULT_CORRUPT_BYTE,    // a byte sent on a serial link is inverted
    FAULT_MUTE,            // after ARG requests nothing is answered any more
    FAULT_CLOSE,           // a TCP connection is closed instead of answered
    FAULT_LOADER_STATUS,   // a loader command answers the status ARG
    FAULT_LOADER_SILENT,   // a loader command is not answered
    FAULT_LOADER_CHECKSUM, // the loader reports a wrong checksum
    FAULT_KIND_COUNT,
};

struct Fault {
    FaultKind kind = FAULT_DROP_REPLY;
    std::string text;        // as given on the command line
    uint32_t every = 1;      // fires on the every-th, 2*every-th ... event
    uint32_t arg = 0;
    char command = 0;        // loader faults: the command letter (K, E, W, Z, N, R, C), 0 any
    uint64_t events = 0;
    uint64_t applied = 0;
};

class FaultPlan {
public:
    // NAME[=ARG][@N]; returns false with a message for a bad one.
    bool Add(const std::string &text, std::string &error);

    // Counts one event of the kind and returns the fault when this event is hit, else null.
    Fault *Fire(FaultKind kind, char command = 0);

    bool Empty() const { return faults_.empty(); }
    // One line per fault: "varnsim: fault TEXT applied N times".
    void Report(FILE *out) const;

private:
    std::vector<Fault> faults_;
};

// Help text for the faults.
extern const char FAULT_HELP[];

} // namespace sim
