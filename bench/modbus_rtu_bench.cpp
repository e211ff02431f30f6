// Modbus RTU over a pseudo-terminal against a slave that paces its reply at 9600 baud (8E1,
// 11 bits a character), as a real line would deliver it. Our time per transaction is set
// beside the limit: the request's and the reply's characters at that rate plus the read
// interval that marks the end of a frame.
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

#include "proto/checksum.h"
#include "proto/register_access.h"

namespace {

constexpr int BAUD = 9600;
constexpr double CHAR_SECONDS = 11.0 / BAUD;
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

} // namespace

int main(int argc, char **argv)
{
    int transactions = argc > 1 ? atoi(argv[1]) : 50;
    int master, slave;
    char name[128];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
        return 1;
    std::atomic<bool> stop{false};
    std::thread peer(PacedSlave, master, std::ref(stop));
    LinkHandle *link = OpenModbusRtuLink(name, 1);
    if (!link)
        return 1;
    SetSerialParams(link, BAUD, 1, 1, 300, 8);
    printf("Modbus RTU at %d baud 8E1 on a pseudo-terminal, paced slave, %d transactions each\n",
           BAUD, transactions);
    printf("%-10s %14s %14s %12s\n", "registers", "ours (ms)", "limit (ms)", "over (ms)");
    int status = 0;
    for (int count : {1, 10, 100}) {
        uint16_t values[128];
        ReadRegisters(link, 1, count, values); // settle
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < transactions; ++i) {
            if (!ReadRegisters(link, 1, count, values)) {
                fprintf(stderr, "read failed: %s\n", LinkErrorText(link));
                status = 1;
                break;
            }
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count() / transactions;
        int chars = 8 + 5 + 2 * count;
        double limit = chars * CHAR_SECONDS * 1000 + READ_INTERVAL_MS;
        printf("%-10d %14.2f %14.2f %12.2f\n", count, ms, limit, ms - limit);
    }
    CloseLink(link);
    stop = true;
    peer.join();
    close(master);
    close(slave);
    return status;
}
