// The simulator's command line.
#pragma once
#include <string>
#include <vector>

#include "faults.h"
#include "register_map.h"

namespace sim {

enum SerialProtocol { PROTO_RTU, PROTO_ASCII, PROTO_SYMAX, PROTO_GATEWAY, PROTO_LOADER };

struct SerialLinkOption {
    std::string name; // COMn, made as a symbolic link in the working directory
    SerialProtocol protocol = PROTO_RTU;
};

struct Options {
    bool help = false;
    bool version = false;
    int tcpPort = -1;               // -1: no TCP server; 0: a free port
    std::string portFile;
    std::vector<SerialLinkOption> serial;
    ModuleSettings module;
    bool pace = false;
    unsigned paceBaud = 0;          // 0: the rate the master set on its end of the line
    std::string cardType = "VARN";
    std::string firmwareRevision = "2.10";
    FaultPlan faults;
};

// Returns false with a one-line message for bad arguments.
bool ParseOptions(int argc, char **argv, Options &options, std::string &error);

extern const char USAGE[];

const char *ProtocolName(SerialProtocol protocol);

} // namespace sim
