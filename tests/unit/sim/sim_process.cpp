/*
 * Runs the built simulator as a child process for tests and talks to it over TCP and a serial
 * device. SimProcess forks the program into a scratch or given directory, reads its first stdout
 * line to learn whether it started and which TCP port it uses, and on destruction sends SIGTERM
 * and reports a failure if the exit status is not 0. RunSim does the same for a run that ends by
 * itself and captures both output streams in files. TcpClient and SerialClient read with poll
 * against a deadline, so each read returns what arrived so far instead of blocking. The Modbus
 * builders produce the byte frames those clients send, and ReplyValues decodes the replies.
 */
#include "sim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps at 0 so a deadline that has passed gives poll a zero timeout, which only checks and does
// not block.
int MsLeft(Clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

std::string MakeScratchDir()
{
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/varnsim-test-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    // An empty result means no directory was made; the SimProcess constructor checks for this and
    // spawns nothing.
    return dir ? dir : "";
}

pid_t Spawn(const std::string &dir, const std::vector<std::string> &args, int outFd, int errFd)
{
    // argv is built before fork from a local copy of the arguments, because execv needs non-const
    // char pointers that stay valid in the child.
    std::vector<char *> argv;
    std::string program = VARN_BINARY_DIR "/varnsim";
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Exit code 126 marks a failed chdir and 127 a failed execv, so WaitExit can tell these
        // from the simulator's own exit codes.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // dup2 gives descriptors 1 and 2 without close-on-exec, so they survive execv even though
        // the files behind them were opened with O_CLOEXEC.
        dup2(outFd, 1);
        dup2(errFd, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Polls every 5 ms without blocking. It returns the exit code, or 128 plus the signal number for a
// killed child (SIGKILL gives 137), or -1 after a timeout, when the child is killed and reaped so
// no zombie is left.
int WaitExit(pid_t pid, int timeoutMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(5000);
    }
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The order matters: dir_ must be set before path() builds errPath_, and the pipe must exist
// before Spawn. If either is missing, pid_ stays -1 and started_ stays false.
SimProcess::SimProcess(const std::vector<std::string> &args, const std::string &dir)
{
    ownsDir_ = dir.empty();
    dir_ = ownsDir_ ? MakeScratchDir() : dir;
    int out[2];
    if (dir_.empty() || pipe(out) != 0)
        return;
    // Several simulators may share a directory: each keeps its own standard error.
    static int instances = 0;
    // The counter is shared by every instance in the test process, so two simulators in one
    // directory write to .stderr-1 and .stderr-2.
    errPath_ = path(".stderr-" + std::to_string(++instances));
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = Spawn(dir_, args, out[1], err);
    // The parent closes its copy of the write end so the read below sees end of file if the child
    // exits without printing a line.
    close(out[1]);
    close(err);
    // The ready line, read byte by byte so nothing after it is taken.
    auto end = Clock::now() + std::chrono::seconds(5);
    std::string line;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // A timeout, a closed pipe, or end of file before a newline all leave readyLine_ empty,
        // and started() stays false.
        if (poll(&p, 1, MsLeft(end)) <= 0)
            break;
        char c;
        if (read(out[0], &c, 1) != 1)
            break;
        if (c == '\n') {
            readyLine_ = line;
            break;
        }
        line += c;
    }
    close(out[0]);
    // The port is taken from the first "tcp=" after the line's "ready" prefix. For example, a line
    // containing "tcp=5020" gives 5020. Without it, tcpPort_ stays -1.
    if (readyLine_.rfind("ready", 0) == 0) {
        started_ = true;
        size_t at = readyLine_.find("tcp=");
        if (at != std::string::npos)
            tcpPort_ = std::atoi(readyLine_.c_str() + at + 4);
    }
}

SimProcess::~SimProcess()
{
    // Every test also checks that the simulator ended cleanly: a crash or a sanitizer report
    // inside it shows here even when the replies looked right.
    if (started_ && stop() != 0)
        ADD_FAILURE() << "varnsim did not end cleanly: " << errorOutput();
    // Needed when the start failed but a child was spawned. After the earlier stop() it only
    // returns the cached status, because pid_ is already -1.
    stop();
    // Only a directory this object made is removed whole. In a caller's directory, only this
    // instance's stderr file is removed.
    if (ownsDir_ && !dir_.empty())
        std::filesystem::remove_all(dir_);
    else if (!errPath_.empty())
        std::filesystem::remove(errPath_);
}

// Can be called more than once: later calls return the first status, and -1 if no child was ever
// spawned.
int SimProcess::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        status_ = WaitExit(pid_, 5000);
        pid_ = -1;
    }
    return status_;
}

std::string SimProcess::errorOutput() const
{
    return ReadAll(errPath_);
}

int RunSim(const std::vector<std::string> &args, std::string &out, std::string &err,
           const std::string &workDir)
{
    // Output goes to a second scratch directory so the captured files never show up in the working
    // directory the simulator sees.
    std::string dir = workDir.empty() ? MakeScratchDir() : workDir;
    std::string scratch = MakeScratchDir();
    int outFd = open((scratch + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errFd = open((scratch + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = Spawn(dir, args, outFd, errFd);
    close(outFd);
    close(errFd);
    int status = WaitExit(pid, 5000);
    out = ReadAll(scratch + "/out");
    err = ReadAll(scratch + "/err");
    std::filesystem::remove_all(scratch);
    if (workDir.empty())
        std::filesystem::remove_all(dir);
    return status;
}

TcpClient::TcpClient(int port)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    // A failed connect leaves fd_ at -1, so connected() is false and the other calls fail on the
    // bad descriptor.
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

TcpClient::~TcpClient()
{
    if (fd_ >= 0)
        close(fd_);
}

bool TcpClient::send(const Bytes &bytes)
{
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in the
    // test process. A partial send counts as failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Never asks recv for more than the current frame still needs, so a second frame in the same
// segment stays in the socket for the next call. Bytes 4 and 5 hold the count of bytes that follow
// the 6-byte header. For example, 0x00 0x05 makes wanted 11.
Bytes TcpClient::readFrame(int timeoutMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Bytes frame;
    size_t wanted = 6;
    while (frame.size() < wanted) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0)
            return {};
        uint8_t buf[300];
        ssize_t n = recv(fd_, buf, wanted - frame.size(), 0);
        if (n <= 0)
            return {};
        frame.insert(frame.end(), buf, buf + n);
        if (frame.size() == 6)
            wanted = 6 + size_t(frame[4] << 8 | frame[5]);
    }
    return frame;
}

// Received data is read and dropped until recv reports end of file or an error. Only the timeout
// gives false.
bool TcpClient::closedByPeer(int timeoutMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0)
            return false;
        uint8_t buf[256];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
}

SerialClient::SerialClient(const std::string &path, unsigned baud, char parity)
{
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    // Rates other than 19200, 38400 and 4800 fall back to 9600.
    speed_t speed = baud == 19200 ? B19200 : baud == 38400 ? B38400 : baud == 4800 ? B4800 : B9600;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~tcflag_t(PARENB | PARODD);
    if (parity == 'E' || parity == 'O')
        t.c_cflag |= PARENB | (parity == 'O' ? PARODD : 0);
    // VMIN and VTIME at 0 make read return at once with whatever is buffered. The read methods
    // rely on poll for waiting.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &t);
    // Drops bytes queued before this client opened the device.
    tcflush(fd_, TCIOFLUSH);
}

SerialClient::~SerialClient()
{
    if (fd_ >= 0)
        close(fd_);
}

bool SerialClient::send(const Bytes &bytes)
{
    return write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

Bytes SerialClient::read(size_t count, int timeoutMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Bytes got;
    while (got.size() < count) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0)
            break;
        uint8_t buf[512];
        // Never reads past count, so bytes beyond it stay for the next call. On timeout, the short
        // result is returned.
        ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

Bytes SerialClient::readUntilQuiet(int quietMs, int maxMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(maxMs);
    Bytes got;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // Each wait lasts at most quietMs, so a gap that long ends the read, and maxMs caps the
        // total.
        if (poll(&p, 1, std::min(quietMs, MsLeft(end))) <= 0)
            break;
        uint8_t buf[512];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

Bytes SerialClient::readUntil(uint8_t terminator, int timeoutMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Bytes got;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0)
            break;
        uint8_t c;
        // Reads one byte at a time so nothing after the terminator is taken. On timeout, the bytes
        // so far come back without it.
        if (::read(fd_, &c, 1) != 1)
            break;
        got.push_back(c);
        if (c == terminator)
            break;
    }
    return got;
}

std::vector<uint16_t> ReadOverTcpUntil(int tcpPort, uint16_t first, uint16_t count,
                                       const std::function<bool(const std::vector<uint16_t> &)> &done)
{
    auto end = Clock::now() + std::chrono::seconds(10);
    std::vector<uint16_t> values;
    do {
        // A fresh connection on every try, with 5 ms between tries. After 10 s, the last values
        // are returned even if done never held, and they may be empty.
        TcpClient c(tcpPort);
        c.send(MbapRequest(1, 255, ReadHoldingPdu(first, count)));
        values = ReplyValues(c.readFrame());
        if (values.size() == count && done(values))
            break;
        usleep(5000);
    } while (Clock::now() < end);
    return values;
}

uint16_t Crc16(const Bytes &bytes)
{
    // This is the Modbus RTU CRC: start value 0xFFFF, least significant bit first, reflected
    // polynomial 0xA001.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

Bytes WithCrc(Bytes frame)
{
    uint16_t crc = Crc16(frame);
    // Low byte first, as Modbus RTU frames carry it.
    frame.push_back(uint8_t(crc));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

Bytes MbapRequest(uint16_t transaction, uint8_t unit, const Bytes &pdu)
{
    Bytes f;
    f.reserve(7 + pdu.size());
    // The length field counts the unit byte plus the PDU. A 5-byte read PDU gives length 6 and a
    // 12-byte frame. The protocol identifier is always 0.
    for (uint8_t b : {uint8_t(transaction >> 8), uint8_t(transaction), uint8_t(0), uint8_t(0),
                      uint8_t((pdu.size() + 1) >> 8), uint8_t(pdu.size() + 1), unit})
        f.push_back(b);
    for (uint8_t b : pdu)
        f.push_back(b);
    return f;
}

Bytes ReadHoldingPdu(uint16_t firstRegister, uint16_t count)
{
    // Turns a 1-based register number into a 0-based address. Register 8188 becomes 8187 = 0x1FFB,
    // and register 0 wraps to 0xFFFF.
    uint16_t a = uint16_t(firstRegister - 1);
    return {3, uint8_t(a >> 8), uint8_t(a), uint8_t(count >> 8), uint8_t(count)};
}

Bytes WriteMultiplePdu(uint16_t firstRegister, const std::vector<uint16_t> &values)
{
    uint16_t a = uint16_t(firstRegister - 1);
    // The byte count is two per value, cut to 8 bits.
    Bytes p{16, uint8_t(a >> 8), uint8_t(a), uint8_t(values.size() >> 8), uint8_t(values.size()),
            uint8_t(2 * values.size())};
    for (uint16_t v : values) {
        p.push_back(uint8_t(v >> 8));
        p.push_back(uint8_t(v));
    }
    return p;
}

std::vector<uint16_t> ReplyValues(const Bytes &f)
{
    // Byte 7 is the function and byte 8 the data byte count, and the frame must end right after
    // the data. A one-register reply is 9 + 2 = 11 bytes. Exception replies have function 0x83 or
    // 0x84 and are rejected here.
    if (f.size() < 9 || (f[7] != 3 && f[7] != 4) || f.size() != 9u + f[8])
        return {};
    std::vector<uint16_t> v;
    for (size_t i = 9; i + 1 < f.size(); i += 2)
        v.push_back(uint16_t(f[i] << 8 | f[i + 1]));
    return v;
}

} // namespace simtest
