// Test peers for the link and protocol tests and the benchmarks: pseudo-terminal pairs, a
// scripted device on the far side of one, child processes (pymodbus, socat) and loopback
// ports. Header-only.
#pragma once
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A pseudo-terminal pair: the program opens slavePath, the test plays the device on master.
struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string slavePath;

    PtyPair()
    {
        char name[128];
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) == 0) {
            slavePath = name;
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair() { CloseMaster(); if (slave >= 0) close(slave); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    void CloseMaster()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }

    void Write(const Bytes &bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += size_t(n);
            else
                poll(nullptr, 0, 1);
        }
    }

    // Reads until want bytes have come or timeoutMs has passed.
    Bytes Read(size_t want, int timeoutMs) const
    {
        Bytes out;
        long long end = NowMs() + timeoutMs;
        while (out.size() < want) {
            long long left = end - NowMs();
            if (left <= 0)
                break;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            uint8_t buf[512];
            ssize_t n = read(master, buf, std::min(sizeof buf, want - out.size()));
            if (n > 0)
                out.insert(out.end(), buf, buf + n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        return out;
    }

    // Reads until the last bytes equal tail (or timeout).
    Bytes ReadUntil(const Bytes &tail, int timeoutMs) const
    {
        Bytes out;
        long long end = NowMs() + timeoutMs;
        while (NowMs() < end) {
            Bytes b = Read(1, int(end - NowMs()));
            if (b.empty())
                break;
            out.push_back(b[0]);
            if (out.size() >= tail.size() &&
                std::equal(tail.begin(), tail.end(), out.end() - long(tail.size())))
                break;
        }
        return out;
    }

    // Everything that arrives within ms.
    Bytes Collect(int ms) const { return Read(1 << 20, ms); }
};

// A device played by a function on its own thread, joined when the peer goes.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::function<void()> script) : thread_(std::move(script)) {}
    ~ScriptedPeer() { Join(); }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// A child process whose standard output the test reads; killed (by its own id) at the end.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string> &argv)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~ChildProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (out_ >= 0)
            close(out_);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Waits for a line of output beginning with word.
    bool WaitFor(const std::string &word, int timeoutMs)
    {
        std::string seen;
        long long end = NowMs() + timeoutMs;
        char c;
        while (NextChar(end, c)) {
            seen += c;
            if (seen.find(word) != std::string::npos)
                return true;
        }
        return false;
    }

    // The next line of output without its newline; empty at the time limit or the end.
    std::string ReadLine(int timeoutMs)
    {
        std::string line;
        long long end = NowMs() + timeoutMs;
        char c;
        while (NextChar(end, c)) {
            if (c == '\n')
                return line;
            line += c;
        }
        return "";
    }

private:
    // The next character of output, waiting until end (a NowMs() time); false at the time
    // limit or the end of the output.
    bool NextChar(long long end, char &c)
    {
        while (NowMs() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, int(end - NowMs())) <= 0)
                continue;
            return read(out_, &c, 1) == 1;
        }
        return false;
    }

    pid_t pid_ = -1;
    int out_ = -1;
};

// A loopback TCP port that was free a moment ago.
inline int FreeLoopbackPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

inline bool PythonHasPymodbus()
{
    return system("/usr/bin/python3 -c 'import pymodbus' >/dev/null 2>&1") == 0;
}

inline std::string PeerScript(const char *name)
{
    return std::string(VARN_SOURCE_DIR) + "/tests/peers/" + name;
}

// Two pseudo-terminals joined by socat, for peers that open a device path themselves.
class SocatPair {
public:
    SocatPair()
    {
        char tmpl[] = "/tmp/varn-socat-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        a = dir_ + "/a";
        b = dir_ + "/b";
        socat_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
        struct stat st;
        for (int i = 0; i < 500; ++i) {
            if (stat(a.c_str(), &st) == 0 && stat(b.c_str(), &st) == 0)
                return;
            usleep(10000);
        }
    }
    ~SocatPair()
    {
        socat_.reset();
        unlink(a.c_str());
        unlink(b.c_str());
        rmdir(dir_.c_str());
    }
    std::string a, b;

private:
    std::string dir_;
    std::unique_ptr<ChildProcess> socat_;
};

// A loopback TCP server that runs script once for each connection it accepts (up to
// connections), on its own thread.
class ScriptedTcpServer {
public:
    using Script = std::function<void(int client, int index)>;
    ScriptedTcpServer(Script script, int connections = 1)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this, script, connections] {
            for (int i = 0; i < connections; ++i) {
                pollfd p{listener_, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0)
                    return;
                int client = accept(listener_, nullptr, nullptr);
                if (client < 0)
                    return;
                script(client, i);
                close(client);
            }
        });
    }
    ~ScriptedTcpServer()
    {
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }
    int port = 0;

private:
    int listener_ = -1;
    std::thread thread_;
};

// Reads exactly n bytes from a socket (or fewer at a time-out of timeoutMs).
inline Bytes RecvBytes(int fd, size_t n, int timeoutMs = 2000)
{
    Bytes out;
    long long end = NowMs() + timeoutMs;
    while (out.size() < n && NowMs() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(end - NowMs())) <= 0)
            continue;
        uint8_t buf[512];
        ssize_t got = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0)
            break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

inline void SendBytes(int fd, const Bytes &b)
{
    send(fd, b.data(), b.size(), MSG_NOSIGNAL);
}
