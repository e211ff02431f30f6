// The register viewer's polling rate against varnsim over Modbus TCP on loopback, beside the
// rate of bare ReadRegisters calls of the same 20 registers on the same device: the viewer
// should poll as fast as the link answers, its drawing and key checks costing little.
//
// The viewer runs as a user runs it: varnsw in tmux at 80x25, "Utility", "View registers". Its
// requests are counted by the simulator (the Ethernet "frames received" counter, register
// 2065), read by the benchmark over a second connection once a second.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "link/setup_record.h"
#include "proto/register_access.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAMES_RECEIVED = 2049 + 16;
constexpr int BLOCK = 20;

struct Simulator {
    pid_t pid = -1;
    int port = 0;
};

Simulator StartSimulator(const std::string &dir)
{
    int fds[2];
    Simulator sim;
    if (pipe(fds) != 0)
        return sim;
    sim.pid = fork();
    if (sim.pid == 0) {
        dup2(fds[1], 1);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        execl(VARNSIM, VARNSIM, "--tcp", "0", nullptr);
        _exit(127);
    }
    close(fds[1]);
    char line[64] = {};
    pollfd pf{fds[0], POLLIN, 0};
    if (poll(&pf, 1, 5000) > 0 && read(fds[0], line, sizeof line - 1) > 0) {
        const char *tcp = std::strstr(line, "tcp=");
        sim.port = tcp ? std::atoi(tcp + 4) : 0;
    }
    close(fds[0]);
    return sim;
}

double BareRate(int port, double seconds)
{
    LinkHandle *link = OpenModbusTcpLink("127.0.0.1", port, 255);
    if (!link)
        return -1;
    uint16_t values[BLOCK];
    long n = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end && ReadRegisters(link, 1, BLOCK, values))
        ++n;
    double rate = n / std::chrono::duration<double>(Clock::now() - start).count();
    CloseLink(link);
    return rate;
}

void WriteSetup(const std::string &dir, int port)
{
    SetupRecord r = DefaultSetup();
    r.LinkType = LT_MODBUS_TCP;
    r.tcpPort = uint16_t(port);
    std::snprintf(r.host, sizeof r.host, "127.0.0.1");
    r.viewerStatusRegs = 1; // one request per poll
    r.viewerIdentify = 1;
    uint8_t bytes[SETUP_RECORD_SIZE];
    EncodeSetup(r, bytes);
    FILE *f = std::fopen((dir + "/VARNSW.STP").c_str(), "wb");
    if (f) {
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    }
}

int Tmux(const std::string &socket, const std::string &args)
{
    return std::system(("tmux -L " + socket + " " + args + " >/dev/null 2>&1").c_str());
}

// The viewer's polls per second: the simulator's request counter, read once a second (it is
// 16 bits wide and wraps, so it is never left longer).
double ViewerRate(const std::string &dir, int port, int seconds)
{
    std::string socket = "varn-bench-" + std::to_string(getpid());
    Tmux(socket, "new-session -d -x 80 -y 25 'cd " + dir + " && TERM=xterm " + VARNSW + "'");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Tmux(socket, "send-keys U V");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    LinkHandle *counter = OpenModbusTcpLink("127.0.0.1", port, 255);
    uint16_t before = 0, after = 0;
    long polls = 0;
    bool ok = counter && ReadRegisters(counter, FRAMES_RECEIVED, 1, &before);
    auto start = Clock::now();
    for (int i = 0; ok && i < seconds; i++) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ok = ReadRegisters(counter, FRAMES_RECEIVED, 1, &after);
        polls += uint16_t(after - before) - 1; // less the counter read itself
        before = after;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (counter)
        CloseLink(counter);
    Tmux(socket, "send-keys Escape");
    Tmux(socket, "kill-server");
    return ok ? polls / elapsed : -1;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    char dirTemplate[] = "/tmp/varn-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::fprintf(stderr, "no scratch directory\n");
        return 1;
    }
    std::string dir = dirTemplate;
    Simulator sim = StartSimulator(dir);
    if (sim.pid < 0 || sim.port == 0) {
        std::fprintf(stderr, "varnsim did not start\n");
        return 1;
    }
    WriteSetup(dir, sim.port);
    double bare = BareRate(sim.port, seconds);
    double viewer = ViewerRate(dir, sim.port, seconds);
    kill(sim.pid, SIGTERM);
    waitpid(sim.pid, nullptr, 0);
    std::system(("rm -rf " + dir).c_str());

    std::printf("Register viewer against varnsim over Modbus TCP on loopback, %d registers, %d s each\n",
                BLOCK, seconds);
    std::printf("%-34s %12s\n", "", "reads/s");
    std::printf("%-34s %12.0f\n", "bare ReadRegisters", bare);
    std::printf("%-34s %12.0f\n", "viewer polls (screen and keys)", viewer);
    std::printf("%-34s %12.2f\n", "viewer / bare", bare > 0 ? viewer / bare : 0);
    return 0;
}
