#!/usr/bin/env bash
# The register viewer against Debian's pymodbus, a Modbus slave none of us wrote, over Modbus
# TCP and Modbus RTU (on a pseudo-terminal pair), and against varnsim over Modbus RTU and
# Sy/Max. Register n of the pymodbus slave holds n - 1.
source "$(dirname "$0")/tools_lib.sh"

view_and_check() { # setup..., then checks the first rows and one write
    write_setup "$WORK/VARNSW.STP" "$@"
    start_varnsw
    keys U V
    wait_screen "REGSTR   HEX"
}

leave() {
    keys Escape
    wait_screen_gone "REGSTR   HEX"
    e2e_tmux kill-server
}

# pymodbus over TCP: the values, an entry written and read back.
port=$(free_port)
pymodbus_start tcp "$port"
view_and_check type=6 host=127.0.0.1 tcp="$port" drops=1
wait_row 5 '^    4x1  0000       0       0  0000 0000 0000 0000 '
keys Left 200 Enter Right
wait_row 5 '^ *4x200  00C7     199     199  0000 0000 1100 0111 '
keys Right Right
e2e_keys -- -1
keys Enter
wait_row 5 '^ *4x200  FFFF   65535      -1  1111 1111 1111 1111 '
leave
# The 3x set reads input registers: register n holds 0x8000 + n - 1.
view_and_check type=6 host=127.0.0.1 tcp="$port" drops=1 set=1
wait_row 5 '^    3x1  8000   32768  -32768  1000 0000 0000 0000 '
leave

# pymodbus over RTU on a pseudo-terminal pair.
pty_pair "$WORK/COM1" "$WORK/far"
pymodbus_start rtu "$WORK/far"
view_and_check type=4 port=0 baud=13 parity=0 drops=1 timeout=100
wait_row 5 '^    4x1  0000       0       0  0000 0000 0000 0000$'
keys Down FFFF Enter
wait_row 6 '^    4x2  FFFF   65535      -1  1111 1111 1111 1111 +CRVD'
leave
echo "PASS"
