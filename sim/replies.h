// The reply faults shared by every link: stop answering, lose, corrupt or delay a reply.
#pragma once
#include <cstdint>
#include <vector>

#include "clock.h"
#include "faults.h"

namespace sim {

// True when the module has stopped answering (the request is ignored whole).
inline bool Muted(FaultPlan &faults)
{
    return faults.Fire(FAULT_MUTE) != nullptr;
}

// Applies the reply faults to a reply about to be sent. Returns false when the reply is lost;
// otherwise the byte at corruptAt may be inverted and delay says how late it leaves.
inline bool ShapeReply(FaultPlan &faults, std::vector<uint8_t> &frame, size_t corruptAt,
                       Micros &delay)
{
    delay = 0;
    if (faults.Fire(FAULT_DROP_REPLY))
        return false;
    if (faults.Fire(FAULT_CORRUPT_REPLY) && corruptAt < frame.size())
        frame[corruptAt] = uint8_t(~frame[corruptAt]);
    if (Fault *f = faults.Fire(FAULT_DELAY_REPLY))
        delay = Micros(f->arg) * 1000;
    return true;
}

} // namespace sim
