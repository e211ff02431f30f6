#include "serial_port.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "line_settings.h"

namespace sim {
namespace {

constexpr size_t READ_CHUNK = 512;
// Bytes the master does not take are held no further than this; beyond it they are lost, as
// on a line whose other end is not listening.
constexpr size_t OUTPUT_LIMIT = 65536;

} // namespace

SerialPort::SerialPort(RegisterMap &map, FaultPlan &faults, bool pace, unsigned paceBaud)
    : map_(map), faults_(faults), pace_(pace), paceBaud_(paceBaud)
{
    who_.port = STAT_SERIAL;
    who_.serialPortNumber = 1;
}

SerialPort::~SerialPort()
{
    RemoveLink();
    if (watch_ >= 0)
        close(watch_);
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
}

bool SerialPort::Open(const std::string &name, const LineSettings &initial, std::string &error)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char path[PATH_MAX];
    if (ptsname_r(master_, path, sizeof path) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    device_ = path;
    slave_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || !SetRawLine(slave_, initial)) {
        error = "cannot set up " + device_ + ": " + std::strerror(errno);
        return false;
    }
    initial_ = initial;
    // Our own open came before the watch, so every close it reports is a master's.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || inotify_add_watch(watch_, path, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = "cannot watch " + device_ + ": " + std::strerror(errno);
        return false;
    }
    // A link left behind by a simulator that was killed is replaced; anything else is not.
    struct stat st {};
    if (lstat(name.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = name + " exists and is not a symbolic link";
            return false;
        }
        unlink(name.c_str());
    }
    if (symlink(path, name.c_str()) != 0) {
        error = "cannot make the link " + name + ": " + std::strerror(errno);
        return false;
    }
    name_ = name;
    return true;
}

void SerialPort::RemoveLink()
{
    if (name_.empty())
        return;
    char target[PATH_MAX];
    ssize_t n = readlink(name_.c_str(), target, sizeof target - 1);
    if (n >= 0) {
        target[n] = '\0';
        if (device_ == target)
            unlink(name_.c_str());
    }
    name_.clear();
}

Micros SerialPort::CharTime() const
{
    LineSettings s;
    if (!GetLine(slave_, s))
        s = LineSettings{};
    unsigned baud = paceBaud_ ? paceBaud_ : s.baud;
    int bits = 1 + s.dataBits + (s.parity ? 1 : 0) + s.stopBits;
    return Micros(bits) * 1000000 / (baud ? baud : 9600);
}

void SerialPort::AddPollFds(std::vector<pollfd> &fds)
{
    pollIndex_ = fds.size();
    short events = POLLIN;
    if (!output_.empty() && output_.front().at <= NowMicros())
        events |= POLLOUT;
    fds.push_back({master_, events, 0});
    fds.push_back({watch_, POLLIN, 0});
}

Micros SerialPort::Deadline() const
{
    Micros d = protocol_ ? protocol_->Deadline() : NEVER;
    if (!input_.empty())
        d = std::min(d, input_.front().at);
    if (!output_.empty() && !outputBlocked_)
        d = std::min(d, output_.front().at);
    return d;
}

void SerialPort::Service(const std::vector<pollfd> &fds, Micros now)
{
    if (fds[pollIndex_].revents & POLLIN)
        ReadInput(now);
    if (fds[pollIndex_ + 1].revents & POLLIN)
        OnMasterClosed();
    DeliverInput(now);
    if (protocol_)
        protocol_->OnTimer(now);
    FlushOutput(NowMicros());
}

// A master that ends without restoring the line (killed, say) leaves its settings behind,
// and some are ones a pseudo-terminal cannot keep, which makes the next master's set-up fail.
// A real port would not remember them: once the last master has closed the line, it goes back
// to its start settings, and what was meant for the masters that left is discarded.
void SerialPort::OnMasterClosed()
{
    DrainWatch();
    // Whether anyone else still has the line open shows as a hang-up on our side once our
    // own descriptor is closed too.
    close(slave_);
    pollfd p{master_, 0, 0};
    bool nobody = poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    slave_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    DrainWatch(); // our own close and open
    if (slave_ < 0 || !nobody)
        return;
    SetRawLine(slave_, initial_);
    FlushLine(slave_);
    output_.clear();
    outputBlocked_ = false;
}

void SerialPort::DrainWatch()
{
    char events[4096];
    while (read(watch_, events, sizeof events) > 0) {
    }
}

void SerialPort::ReadInput(Micros now)
{
    uint8_t buf[READ_CHUNK];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0)
        return;
    // Paced, each byte arrives one character time after the one before it, as on the wire.
    Micros charTime = pace_ ? CharTime() : 0;
    for (ssize_t i = 0; i < n; ++i) {
        Micros at = pace_ ? std::max(now, lastInputAt_) + charTime : now;
        lastInputAt_ = at;
        input_.push_back({buf[i], at});
    }
}

void SerialPort::DeliverInput(Micros now)
{
    while (!input_.empty() && input_.front().at <= now) {
        TimedByte b = input_.front();
        input_.pop_front();
        map_.Count(STAT_SERIAL, SW_CHARS_RECEIVED);
        if (protocol_)
            protocol_->OnByte(b.byte, b.at);
    }
}

void SerialPort::Send(const uint8_t *bytes, size_t count, Micros delay)
{
    Micros now = NowMicros();
    Micros charTime = pace_ ? CharTime() : 0;
    Micros start = std::max(now + delay, output_.empty() ? 0 : lastOutputAt_);
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (faults_.Fire(FAULT_DROP_BYTE))
            continue;
        if (faults_.Fire(FAULT_CORRUPT_BYTE))
            b = uint8_t(~b);
        if (output_.size() >= OUTPUT_LIMIT)
            break;
        start += charTime;
        output_.push_back({b, start});
        lastOutputAt_ = start;
    }
}

Micros SerialPort::TransmitDoneAt(Micros now) const
{
    return output_.empty() ? now : std::max(now, lastOutputAt_);
}

void SerialPort::FlushOutput(Micros now)
{
    uint8_t buf[READ_CHUNK];
    while (!output_.empty() && output_.front().at <= now) {
        size_t n = 0;
        while (n < sizeof buf && n < output_.size() && output_[n].at <= now) {
            buf[n] = output_[n].byte;
            ++n;
        }
        ssize_t written = write(master_, buf, n);
        outputBlocked_ = written <= 0;
        if (outputBlocked_)
            return; // the master's input is full: go on when poll says it takes bytes
        output_.erase(output_.begin(), output_.begin() + written);
        map_.Count(STAT_SERIAL, SW_CHARS_SENT, uint32_t(written));
    }
}

} // namespace sim
