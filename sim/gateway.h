// The gateway's text commands on a serial line: "A" sets the route, "R first count" reads,
// "W first values..." writes. Every answer is one line ending in a carriage return; "A" and a
// successful "W" answer an empty line, "R" the values in decimal separated by spaces.
#pragma once
#include <string>
#include <vector>

#include "faults.h"
#include "register_map.h"
#include "serial_port.h"

namespace sim {

// The answer to one command line (without its carriage return); empty for no answer.
std::string ServeGatewayCommand(RegisterMap &map, const Requester &who, const std::string &line,
                                std::vector<unsigned> &route);

class GatewaySlave : public LineProtocol {
public:
    GatewaySlave(Line &line, RegisterMap &map, FaultPlan &faults) : line_(line), map_(map), faults_(faults) {}
    void OnByte(uint8_t c, Micros at) override;

private:
    Line &line_;
    RegisterMap &map_;
    FaultPlan &faults_;
    std::string text_;
    bool overflow_ = false;
    std::vector<unsigned> route_;
};

} // namespace sim
