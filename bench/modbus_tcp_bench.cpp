// Register reads per second over Modbus TCP on loopback against libmodbus's server: our client
// and libmodbus's own client, side by side, for 1 and 100 registers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <modbus.h>
#include <string>
#include <vector>

#include "proto/register_access.h"
#include "support/peers.h"

namespace {

using Clock = std::chrono::steady_clock;
// Rounds per figure, an odd count so that Median returns one whole middle round rather than a mix
// of two.
constexpr int ROUNDS = 7;

// Sorts its own copy and returns the element at index size/2: with seven rounds that is the fourth
// smallest. It needs at least one value, which main's loop supplies with ROUNDS values per list.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Calls read back to back until the deadline passes and returns calls per second; a single failed
// read gives -1 at once, and that -1 then takes part in the median like any other round.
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
    // The time is taken after the loop, so the last read, which may finish past the deadline,
    // counts in both the reads and the elapsed time: 3000 reads over 0.43 s give about 6977
    // reads/s.
    return n / std::chrono::duration<double>(Clock::now() - start).count();
}

// Each round opens and closes its own connection, so connecting is not timed; -1 when the link
// cannot be opened.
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
    // modbus_read_registers returns how many registers it read, so only a full count is a success;
    // this client reads from address 0.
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
        // Each register count gets its own server on a fresh loopback port, which must report
        // "ready" before any round starts.
        int port = FreeLoopbackPort();
        auto server = std::make_unique<ChildProcess>(
            std::vector<std::string>{LIBMODBUS_SERVER, "tcp", std::to_string(port)});
        if (!server->WaitFor("ready", 5000)) {
            fprintf(stderr, "libmodbus server did not start\n");
            return 1;
        }
        // Alternating rounds, so that load from elsewhere on the machine falls on both alike;
        // the median round of each is shown.
        std::vector<double> oursRounds, theirsRounds;
        for (int round = 0; round < ROUNDS; ++round) {
            // libmodbus goes first in every round, and each round gives each client
            // seconds/ROUNDS, about 0.43 s at the default of 3 s.
            theirsRounds.push_back(LibmodbusRate(port, count, seconds / ROUNDS));
            oursRounds.push_back(OurRate(port, count, seconds / ROUNDS));
        }
        // Destroys the server's ChildProcess before the next count starts another.
        server.reset();
        double theirs = Median(theirsRounds);
        double ours = Median(oursRounds);
        // The ratio is ours over libmodbus's, above 1 when ours is faster; when libmodbus's median
        // is 0 or -1 it prints 0.
        printf("%-10d %16.0f %16.0f %8.2f\n", count, ours, theirs, theirs > 0 ? ours / theirs : 0);
    }
    return 0;
}
