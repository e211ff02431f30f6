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

struct ReplyPlan {
    bool drop = false;
    bool corrupt = false;
    Micros delay = 0;
};

// Decides the reply faults for one reply (each counted when it applies).
inline ReplyPlan PlanReply(FaultPlan &faults)
{
    ReplyPlan plan;
    if (faults.Fire(FAULT_DROP_REPLY)) {
        plan.drop = true;
        return plan;
    }
    plan.corrupt = faults.Fire(FAULT_CORRUPT_REPLY) != nullptr;
    if (Fault *f = faults.Fire(FAULT_DELAY_REPLY))
        plan.delay = Micros(f->arg) * 1000;
    return plan;
}

// Applies the reply faults to a reply about to be sent. Returns false when the reply is lost;
// otherwise the byte at corruptAt may be inverted and delay says how late it leaves.
inline bool ShapeReply(FaultPlan &faults, std::vector<uint8_t> &frame, size_t corruptAt,
                       Micros &delay)
{
    ReplyPlan plan = PlanReply(faults);
    delay = plan.delay;
    if (plan.corrupt && corruptAt < frame.size())
        frame[corruptAt] = uint8_t(~frame[corruptAt]);
    return !plan.drop;
}

} // namespace sim
