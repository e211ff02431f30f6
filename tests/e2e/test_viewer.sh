#!/usr/bin/env bash
# The register viewer against varnsim over Modbus TCP in tmux at 80x25: the four radixes and
# the status column, entries in every column read back from the device with mbpoll, the
# REGSTR entry moving the block, and the moves at both ends of 1..65536.
source "$(dirname "$0")/tools_lib.sh"

start_sim --tcp 0
write_setup link=6 host=127.0.0.1 tcpport="$TCP_PORT" routecount=1 drop=255
start_varnsw
keys U V
wait_screen "REGSTR   HEX   UNSIGN  SIGNED         BINARY          STAT"
wait_row 5 '^    4x1  '
wait_cursor_row 5 10 # on HEX
screen_row 9 | grep -q "Press F2 for Help" || fail "no help line"

read_back() { # the device's holding register, read by a master none of us wrote
    mbpoll -m tcp -p "$TCP_PORT" -a 255 -1 -r "$1" -c 1 127.0.0.1 |
        sed -n 's/^\[[0-9]*\]:[[:space:]]*\([0-9]*\).*/\1/p'
}

# The identity text in every radix, and the status register (n + 10000) in STAT. With the
# cursor on REGSTR the number stands left-aligned.
keys Left 8177 Enter
wait_row 5 '^4x8177   5641   22081   22081  0101 0110 0100 0001    [0-9A-F]{4}( |$)'
wait_row 6 '^ 4x8178  524E   21070   21070  0101 0010 0100 1110    [0-9A-F]{4}( |$)'

# Entries: HEX FFFF, UNSIGN 65535, SIGNED -1 each write 0xFFFF; 70000 keeps its low 16 bits.
keys 30001 Enter Right
for entry in "FFFF:0" "65535:1" "-1:2" "70000:1"; do
    text=${entry%%:*}
    rights=${entry##*:}
    keys 0 Enter
    wait_row 5 '^4x30001  0000 '
    [ "$(read_back 30001)" = 0 ] || fail "register 30001 not cleared"
    for _ in $(seq 1 "$rights"); do keys Right; done
    keys -- "$text" Enter
    for _ in $(seq 1 "$rights"); do keys Left; done
    if [ "$text" = 70000 ]; then
        wait_row 5 '^4x30001  1170    4464    4464  0001 0001 0111 0000 '
        [ "$(read_back 30001)" = 4464 ] || fail "70000 should write 4464"
    else
        wait_row 5 '^4x30001  FFFF   65535      -1  1111 1111 1111 1111 '
        [ "$(read_back 30001)" = 65535 ] || fail "$text should write 65535"
    fi
done
# BINARY: the typed bit overwrites the most significant one.
keys 0 Enter Right Right Right 1 Enter
wait_row 5 '^4x30001  8000   32768  -32768  1000 0000 0000 0000 '
[ "$(read_back 30001)" = 32768 ] || fail "the binary entry should write 32768"
keys Left Left Left Left

# The REGSTR entry puts the typed register on the cursor row; 1 typed on row 7 is clamped:
# register 1 on row 5 and the cursor, still on row 7, on register 3.
keys Down Down 1 Enter
wait_row 5 '^    4x1  '
wait_row 7 '^4x3      '
wait_cursor_row 7

# The top end: 65536 typed pulls the block back to 65517..65536.
keys Up Up 65536 Enter
wait_row 5 '^4x65517  '
wait_row 24 '^4x65536  '
wait_cursor_row 5
# Down on the last row: the block stays and the cursor lands on row 19 (register 65531).
for _ in $(seq 1 19); do keys Down; done
wait_cursor_row 24
keys Down
wait_cursor_row 19
wait_row 19 '^4x65531  '
wait_row 5 '^4x65517  '
# PgDn with the cursor on row 10 at the end: the block stays and the cursor goes to row 5.
for _ in $(seq 1 9); do keys Up; done
wait_cursor_row 10
keys PageDown
wait_cursor_row 5
wait_row 5 '^4x65517  '

# The bottom end: PgUp at 5 gives 1; Up on register 1 stays; PgDn moves by 10; Home.
keys 5 Enter
wait_row 5 '^4x5      '
keys PageUp
wait_row 5 '^4x1      '
keys Up
sleep 0.3
wait_row 5 '^4x1      '
wait_cursor_row 5
keys PageDown
wait_row 5 '^4x11     '
keys Home
wait_row 5 '^4x1      '

# F8: a smaller block takes effect at once; the setup is offered for saving.
keys F8
wait_screen "CONFIGURE REGISTER VIEWER"
keys Down Down 5 Enter Enter Enter Enter
wait_screen "Write setup to startup file?"
keys n
wait_screen_gone "CONFIGURE REGISTER VIEWER"
wait_row 9 '^ +4x5  '
wait_row 10 '^ +F8 for Register Config'
# F2: the help window, closed by any key.
keys F2
wait_screen "REGISTER VIEWER HELP"
wait_screen "Press any key to close help window."
keys x
wait_screen_gone "REGISTER VIEWER HELP"

# Esc leaves; the menu screen comes back.
keys Escape
wait_screen_gone "REGSTR   HEX"
wait_screen "Use F10 to clear error window (lower right screen corner)"
echo "PASS"
