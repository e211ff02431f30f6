// varnsim: a simulated VARN module for tests, benchmarks and the demo.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "protocols.h"
#include "register_map.h"
#include "serial_port.h"
#include "tcp_server.h"

using namespace sim;

namespace {

// SIGTERM, SIGINT and SIGHUP end the simulator through the event loop, so the COMn links are
// always removed; SIGUSR1 asks for the fault counts so far.
int BlockSignals()
{
    // Blocking these signals makes them readable only through the signalfd, which Run polls with
    // the ports. SIGPIPE is ignored so writing to a closed TCP peer returns an error instead of
    // ending the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

bool WritePortFile(const std::string &path, int port, std::string &error)
{
    // Writing a temporary file and renaming it means a reader of path never sees a partial port
    // number.
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp);
        out << port << '\n';
        if (!out) {
            error = "cannot write " + temp;
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// True when the signal that arrived ends the simulator.
bool HandleSignal(int signals, const FaultPlan &faults)
{
    signalfd_siginfo info{};
    bool end = false;
    // The descriptor is nonblocking, so the loop drains every queued signal and stops when none is
    // left; SIGUSR1 only reports, and any other signal ends the run after the drain.
    while (read(signals, &info, sizeof info) == ssize_t(sizeof info)) {
        if (info.ssi_signo == SIGUSR1)
            faults.Report(stderr);
        else
            end = true;
    }
    return end;
}

void Run(int signals, std::vector<Endpoint *> &endpoints, const FaultPlan &faults)
{
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // The signal descriptor is always at index 0, which the check after poll relies on.
        fds.push_back({signals, POLLIN, 0});
        for (Endpoint *e : endpoints)
            e->AddPollFds(fds);
        Micros deadline = NEVER;
        for (Endpoint *e : endpoints)
            deadline = std::min(deadline, e->Deadline());
        int timeout = -1;
        if (deadline != NEVER) {
            Micros wait = deadline - NowMicros();
            // Round up, so a deadline is never polled for in a busy loop.
            timeout = wait <= 0 ? 0 : int(std::min<Micros>((wait + 999) / 1000, 60000));
        }
        // EINTR starts the loop over; any other poll error ends Run, and main then reports the
        // faults and returns 0.
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        if ((fds[0].revents & POLLIN) && HandleSignal(signals, faults))
            return;
        // One time taken after poll is shared by every endpoint in this round.
        Micros now = NowMicros();
        for (Endpoint *e : endpoints)
            e->Service(fds, now);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "varnsim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(USAGE, stdout);
        std::fputs(FAULT_HELP, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("varnsim %s\n", VARNSW_VERSION);
        return 0;
    }
    // Signals are blocked before any server or port exists.
    int signals = BlockSignals();
    RegisterMap map(options.module);
    std::vector<Endpoint *> endpoints;
    std::unique_ptr<TcpServer> tcp;
    std::vector<std::unique_ptr<SerialPort>> ports;
    bool ok = true;
    if (options.tcpPort >= 0) {
        tcp = std::make_unique<TcpServer>(map, options.faults);
        ok = tcp->Listen(options.tcpPort, error);
        endpoints.push_back(tcp.get());
    }
    // Opening stops at the first failure; the failed port is kept in both vectors until main
    // returns.
    for (size_t i = 0; ok && i < options.serial.size(); ++i) {
        const SerialLinkOption &link = options.serial[i];
        auto port = std::make_unique<SerialPort>(map, options.faults, options.pace, options.paceBaud);
        ok = port->Open(link.name, InitialLineSettings(link.protocol), error);
        if (ok)
            port->SetProtocol(MakeProtocol(link.protocol, *port, map, options));
        endpoints.push_back(port.get());
        ports.push_back(std::move(port));
    }
    // The port file is written only after every link opened, so it appears just before "ready".
    if (ok && tcp && !options.portFile.empty())
        ok = WritePortFile(options.portFile, tcp->Port(), error);
    if (!ok) {
        std::fprintf(stderr, "varnsim: %s\n", error.c_str());
        return 1; // the ports made so far remove their links as they go
    }
    if (tcp)
        std::printf("ready tcp=%d\n", tcp->Port());
    else
        std::printf("ready\n");
    // Flushing lets a parent reading a pipe see "ready" at once, since stdout is then fully
    // buffered.
    std::fflush(stdout);

    Run(signals, endpoints, options.faults);

    options.faults.Report(stderr);
    return 0;
}
