// What the event loop drives: a source of descriptors to poll and of deadlines to keep.
#pragma once
#include <poll.h>

#include <vector>

#include "clock.h"

namespace sim {

class Endpoint {
public:
    virtual ~Endpoint() = default;
    // Appends the descriptors to wait on; the endpoint remembers where its own start.
    virtual void AddPollFds(std::vector<pollfd> &fds) = 0;
    // Called after every wait with the poll results and the time.
    virtual void Service(const std::vector<pollfd> &fds, Micros now) = 0;
    // The next moment Service must run even if no descriptor is ready (NEVER: none).
    virtual Micros Deadline() const = 0;
};

} // namespace sim
