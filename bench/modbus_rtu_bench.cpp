// Modbus RTU at 9600 baud over pseudo-terminals against slaves that pace their bytes as a real
// line would deliver them: a slave of the benchmark's own (8E1, 11 bits a character) and the
// module simulator (which cannot see parity on a pseudo-terminal, so 10 bits a character). Our
// time per transaction is set beside the limit: the request's and the reply's characters at
// that rate plus the read interval that marks the end of a frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "proto/checksum.h"
#include "proto/register_access.h"

namespace {

constexpr int BAUD = 9600;
constexpr double CHAR_SECONDS = 11.0 / BAUD;
constexpr double SIM_CHAR_SECONDS = 10.0 / BAUD;
constexpr int READ_INTERVAL_MS = (4 * BAUD + 153996) / BAUD;

timespec After(timespec t, double seconds)
{
    long ns = t.tv_nsec + long(seconds * 1e9);
    t.tv_sec += ns / 1000000000L;
    t.tv_nsec = ns % 1000000000L;
    return t;
}

// Answers function 3 requests, reading each request as if it arrived at line speed and
// writing the reply one character per character time.
void PacedSlave(int fd, std::atomic<bool> &stop)
{
    std::vector<uint8_t> req;
    timespec firstByte{};
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        uint8_t buf[300];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        if (req.empty())
            clock_gettime(CLOCK_MONOTONIC, &firstByte);
        req.insert(req.end(), buf, buf + n);
        if (req.size() < 8)
            continue;
        int count = req[4] << 8 | req[5];
        int address = req[2] << 8 | req[3];
        std::vector<uint8_t> reply = {req[0], 3, uint8_t(2 * count)};
        for (int i = 0; i < count; ++i) {
            reply.push_back(uint8_t((address + i) >> 8));
            reply.push_back(uint8_t(address + i));
        }
        uint16_t crc = Crc16(reply.data(), reply.size());
        reply.push_back(uint8_t(crc));
        reply.push_back(uint8_t(crc >> 8));
        // The request's last character has arrived one line time after its first.
        timespec at = After(firstByte, req.size() * CHAR_SECONDS);
        req.clear();
        for (uint8_t b : reply) {
            at = After(at, CHAR_SECONDS);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            if (write(fd, &b, 1) != 1)
                return;
        }
    }
}

// Times reads of 1, 10 and 100 registers on an open link; 0 when every read succeeded.
int TimeReads(LinkHandle *link, double charSeconds, int transactions)
{
    printf("%-10s %14s %14s %12s\n", "registers", "ours (ms)", "limit (ms)", "over (ms)");
    for (int count : {1, 10, 100}) {
        uint16_t values[128];
        ReadRegisters(link, 1, count, values); // settle
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < transactions; ++i) {
            if (!ReadRegisters(link, 1, count, values)) {
                fprintf(stderr, "read failed: %s\n", LinkErrorText(link));
                return 1;
            }
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count() / transactions;
        int chars = 8 + 5 + 2 * count;
        double limit = chars * charSeconds * 1000 + READ_INTERVAL_MS;
        printf("%-10d %14.2f %14.2f %12.2f\n", count, ms, limit, ms - limit);
    }
    return 0;
}

int BenchPacedSlave(int transactions)
{
    int master, slave;
    char name[128];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
        return 1;
    std::atomic<bool> stop{false};
    std::thread peer(PacedSlave, master, std::ref(stop));
    int status = 1;
    if (LinkHandle *link = OpenModbusRtuLink(name, 1)) {
        SetSerialParams(link, BAUD, 1, 1, 300, 8);
        printf("Modbus RTU at %d baud 8E1 on a pseudo-terminal, paced slave, %d transactions each\n",
               BAUD, transactions);
        status = TimeReads(link, CHAR_SECONDS, transactions);
        CloseLink(link);
    }
    stop = true;
    peer.join();
    close(master);
    close(slave);
    return status;
}

// The simulator serving Modbus RTU on COM1 of a scratch directory, pacing at the master's rate.
int BenchSimulator(const char *varnsim, int transactions)
{
    char dir[] = "/tmp/varn-rtu-bench.XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    int out[2];
    if (pipe(out) != 0)
        return 1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (chdir(dir) == 0)
            execl(varnsim, varnsim, "--serial", "COM1=rtu", "--pace", (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    char line[64] = {};
    ssize_t n = read(out[0], line, sizeof line - 1); // "ready" once COM1 is there
    int status = 1;
    char here[4096];
    if (n > 0 && strncmp(line, "ready", 5) == 0 && getcwd(here, sizeof here) && chdir(dir) == 0) {
        if (LinkHandle *link = OpenModbusRtuLink("COM1", 1)) {
            SetSerialParams(link, BAUD, 1, 1, 300, 8);
            printf("Modbus RTU at %d baud on the simulator's COM1, paced at 10 bits a character, "
                   "%d transactions each\n", BAUD, transactions);
            status = TimeReads(link, SIM_CHAR_SECONDS, transactions);
            CloseLink(link);
        }
        if (chdir(here) != 0)
            status = 1;
    } else {
        fprintf(stderr, "the simulator did not start\n");
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    rmdir(dir);
    return status;
}

} // namespace

// bench_modbus_rtu [TRANSACTIONS]
int main(int argc, char **argv)
{
    int transactions = argc > 1 ? atoi(argv[1]) : 50;
    int status = BenchPacedSlave(transactions);
    printf("\n");
    return BenchSimulator(VARNSIM, transactions) | status;
}
