// Register reads per second over Modbus TCP on loopback against libmodbus's server: our client
// and libmodbus's own client, side by side, for 1 and 100 registers.
#include <algorithm>
#include <chrono>
#include <vector>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proto/register_access.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ROUNDS = 7;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int FreePort()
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

pid_t StartServer(int port)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        std::string p = std::to_string(port);
        execl(LIBMODBUS_SERVER, LIBMODBUS_SERVER, "tcp", p.c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    char line[16] = {};
    pollfd pf{fds[0], POLLIN, 0};
    if (poll(&pf, 1, 5000) <= 0 || read(fds[0], line, sizeof line - 1) <= 0)
        return -1;
    close(fds[0]);
    return pid;
}

void StopServer(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

template <typename Read> double Rate(double seconds, Read read)
{
    long n = 0;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto start = Clock::now();
    while (Clock::now() < end) {
        if (!read())
            return -1;
        ++n;
    }
    return n / std::chrono::duration<double>(Clock::now() - start).count();
}

double OurRate(int port, int count, double seconds)
{
    LinkHandle *link = OpenModbusTcpLink("127.0.0.1", port, 1);
    if (!link)
        return -1;
    uint16_t values[128];
    double r = Rate(seconds, [&] { return ReadRegisters(link, 1, count, values) != 0; });
    CloseLink(link);
    return r;
}

double LibmodbusRate(int port, int count, double seconds)
{
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0)
        return -1;
    modbus_set_slave(ctx, 1);
    uint16_t values[128];
    double r = Rate(seconds, [&] { return modbus_read_registers(ctx, 0, count, values) == count; });
    modbus_close(ctx);
    modbus_free(ctx);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 3.0;
    printf("Modbus TCP on loopback against libmodbus's server, %.1f s per figure in 7 alternating rounds (median)\n", seconds);
    printf("%-10s %16s %16s %8s\n", "registers", "ours (reads/s)", "libmodbus (/s)", "ratio");
    for (int count : {1, 100}) {
        int port = FreePort();
        pid_t server = StartServer(port);
        if (server < 0) {
            fprintf(stderr, "libmodbus server did not start\n");
            return 1;
        }
        // Alternating rounds, so that load from elsewhere on the machine falls on both alike;
        // the median round of each is shown.
        std::vector<double> oursRounds, theirsRounds;
        for (int round = 0; round < ROUNDS; ++round) {
            theirsRounds.push_back(LibmodbusRate(port, count, seconds / ROUNDS));
            oursRounds.push_back(OurRate(port, count, seconds / ROUNDS));
        }
        StopServer(server);
        double theirs = Median(theirsRounds);
        double ours = Median(oursRounds);
        printf("%-10d %16.0f %16.0f %8.2f\n", count, ours, theirs, theirs > 0 ? ours / theirs : 0);
    }
    return 0;
}
