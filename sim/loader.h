// The module's firmware loader on a serial line (19200 8N1): ":N" card type, ":R" revision,
// ":K0" programming key, ":E" erase, ":W"/":Z42" program up to 8 bytes, ":C" checksum.
// Status answers are two hexadecimal digits, CR and four bytes more; line answers end in CR LF.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "faults.h"
#include "register_map.h"
#include "serial_port.h"

namespace sim {

class LoaderSlave : public LineProtocol {
public:
    LoaderSlave(Line &line, RegisterMap &map, FaultPlan &faults, std::string cardType,
                std::string revision)
        : line_(line), map_(map), faults_(faults), cardType_(std::move(cardType)),
          revision_(std::move(revision)) {}
    void OnByte(uint8_t c, Micros at) override;

    // Status bits of the loader.
    static constexpr uint8_t VERIFY_FAILED = 0x01;
    static constexpr uint8_t VOLTAGE_LOW = 0x08;
    static constexpr uint8_t PROGRAM_FAILED = 0x10;

private:
    void Serve(const std::string &command);
    uint8_t Program(const std::string &hex);
    uint32_t ChecksumDifference() const;
    void AnswerStatus(char command, uint8_t status);
    void AnswerLine(char command, const std::string &text);
    void Answer(std::string bytes);

    Line &line_;
    RegisterMap &map_;
    FaultPlan &faults_;
    std::string cardType_, revision_;
    std::string text_;
    bool collecting_ = false;
    bool keySet_ = false;
    std::map<uint32_t, uint8_t> flash_;    // programmed bytes; an absent byte reads 0xFF
    std::map<uint32_t, uint8_t> intended_; // what the programming commands asked for
};

} // namespace sim
