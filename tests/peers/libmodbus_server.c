/* A Modbus slave built on Debian's libmodbus, as a peer for the link tests and benchmarks.
 *
 * libmodbus_server tcp PORT | rtu DEVICE
 *
 * Holding register a holds 3a + 1 and input register a holds 1000 + a, for a = 0 to 199.
 * Prints "ready" once it serves; serves until killed. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s tcp PORT | rtu DEVICE\n", argv[0]);
        return 2;
    }
    int tcp = strcmp(argv[1], "tcp") == 0;
    modbus_t *ctx = tcp ? modbus_new_tcp("127.0.0.1", atoi(argv[2]))
                        : modbus_new_rtu(argv[2], 9600, 'N', 8, 1);
    modbus_mapping_t *map = modbus_mapping_new(0, 0, 200, 200);
    if (!ctx || !map)
        return 1;
    for (int a = 0; a < 200; ++a) {
        map->tab_registers[a] = (uint16_t)(3 * a + 1);
        map->tab_input_registers[a] = (uint16_t)(1000 + a);
    }
    modbus_set_slave(ctx, 1);
    int listener = -1;
    if (tcp) {
        listener = modbus_tcp_listen(ctx, 1);
        if (listener < 0)
            return 1;
    } else if (modbus_connect(ctx) != 0) {
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        if (tcp && modbus_tcp_accept(ctx, &listener) < 0)
            return 1;
        for (;;) {
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            int n = modbus_receive(ctx, query);
            if (n > 0)
                modbus_reply(ctx, query, n, map);
            else if (n < 0 && (tcp || errno != ETIMEDOUT))
                break;
        }
        if (!tcp)
            return 0;
        modbus_close(ctx);
    }
}
