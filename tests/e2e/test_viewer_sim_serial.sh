#!/usr/bin/env bash
# The register viewer against varnsim over Modbus RTU and Sy/Max serial links.
source "$(dirname "$0")/tools_lib.sh"

sim_start --serial COM1=rtu --serial COM2=symax
# Modbus RTU (COM1): the status column stays blank, the identity reads in every radix.
write_setup "$WORK/VARNSW.STP" type=4 port=0 baud=13 parity=1 drops=1 start=8177
start_varnsw
keys U V
wait_screen "REGSTR   HEX"
wait_row 5 '^ 4x8177  5641   22081   22081  0101 0110 0100 0001$'
keys Escape
wait_screen_gone "REGSTR   HEX"
e2e_tmux kill-server

# Sy/Max (COM2): the status register of n is n + 10000, readable up to register 16384: none
# for 8177, one for 150.
write_setup "$WORK/VARNSW.STP" type=1 port=1 baud=13 parity=1 drops= start=8177
start_varnsw
keys U V
wait_screen "REGSTR   HEX"
wait_row 5 '^ 4x8177  5641   22081   22081  0101 0110 0100 0001    ----$'
# An entry written over Sy/Max (register 150 of the configuration) and read back.
keys Left 150 Enter Right 1234 Enter
wait_row 5 '^  4x150  1234    4660    4660  0001 0010 0011 0100    [0-9A-F]{4}( |$)'
keys Escape
wait_screen_gone "REGSTR   HEX"
echo "PASS"
