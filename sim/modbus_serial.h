// The module's Modbus RTU and Modbus ASCII slave on a serial line. It answers the PORT 1 drop
// (read live from the configuration) and serves broadcasts (address 0) without a reply.
#pragma once
#include <vector>

#include "faults.h"
#include "register_map.h"
#include "serial_port.h"

namespace sim {

class RtuSlave : public LineProtocol {
public:
    RtuSlave(Line &line, RegisterMap &map, FaultPlan &faults) : line_(line), map_(map), faults_(faults) {}
    void OnByte(uint8_t c, Micros at) override;
    void OnTimer(Micros now) override;
    Micros Deadline() const override;

private:
    size_t ExpectedLength() const;
    void EndFrame();
    Micros Silence() const;

    Line &line_;
    RegisterMap &map_;
    FaultPlan &faults_;
    std::vector<uint8_t> frame_;
    bool overrun_ = false;
    Micros lastByteAt_ = 0;
};

class AsciiSlave : public LineProtocol {
public:
    AsciiSlave(Line &line, RegisterMap &map, FaultPlan &faults) : line_(line), map_(map), faults_(faults) {}
    void OnByte(uint8_t c, Micros at) override;

private:
    void EndFrame();

    Line &line_;
    RegisterMap &map_;
    FaultPlan &faults_;
    enum { WAIT_COLON, DIGITS, WAIT_LF } state_ = WAIT_COLON;
    std::vector<uint8_t> bytes_;
    int half_ = -1;      // the high digit of a byte being received, -1 when none
    bool bad_ = false;
};

// Serves one Modbus serial request (address and PDU, check removed) and returns the reply
// (address and PDU) or an empty vector when nothing is to be answered.
std::vector<uint8_t> ServeSerialModbus(RegisterMap &map, FaultPlan &faults, const Requester &who,
                                       const uint8_t *frame, size_t length);

} // namespace sim
