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
e2e_tmux kill-server
peer_stop

# A Sy/Max device that checks with CRC: the viewer applies the link's "Error Check" on entry,
# and again to the link that F9 opens (a new link starts with BCC), so that reads and writes
# on COM2 still go through.
sim_start --crc --serial COM1=symax --serial COM2=symax
write_setup "$WORK/VARNSW.STP" type=1 port=0 baud=13 parity=1 check=1 drops= timeout=50 \
    start=150 size=3
start_varnsw
keys U V
wait_row 5 '^  4x150  [0-9A-F]{4} '
keys F9
wait_screen "CONFIGURE THIS COMPUTER"
keys Enter Space # the port: COM2
wait_screen "Port COM2"
keys Enter Enter Enter Enter Enter Enter Enter Enter
wait_screen "Write setup to startup file?"
keys n
wait_screen_gone "CONFIGURE THIS COMPUTER"
keys 4321 Enter
wait_row 5 '^  4x150  4321   17185   17185  0100 0011 0010 0001 '
screen_text | grep -q "ERROR" && fail "the viewer's reads fail after F9"
keys Escape
wait_screen_gone "REGSTR   HEX"
echo "PASS"
