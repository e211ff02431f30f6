#!/usr/bin/env bash
# The terminal emulator on a pseudo-terminal pair in tmux at 80x25: received bytes with their
# bracketed codes, typed keys and sequences on the wire, hex-only lines, capture to a file,
# and the menu screen back whole after Ctrl-End. Also measures the processor time of the
# terminal and of the menus while idle.
source "$(dirname "$0")/tools_lib.sh"

pty_pair "$WORK/COM1" "$WORK/far"
# Whatever the terminal sends arrives in far.out.
(exec cat "$WORK/far" >"$WORK/far.out" 2>/dev/null) &
PEER_PIDS+=($!)
send_far() { printf "$1" >"$WORK/far"; }

# The link (Modbus TCP to varnsim) does not share the terminal's COM1.
sim_start --tcp 0
write_setup "$WORK/VARNSW.STP" type=6 host=127.0.0.1 tcp="$SIM_TCP" termport=0 termbaud=13 termdata=1 termparity=0
start_varnsw
keys U T
wait_screen "Type contrl-End to exit terminal.  Type F7 to begin capture to a file."
wait_screen "NOTE: The terminal emulator is using COM1"
wait_screen "To send hex sequence, type INSERT key, enter hex codes, type ENTER."

# Received text: A CR LF ends the line, BEL shows in brackets, a lone CR ends the line.
send_far 'A\r\nbell\a!\rB'
wait_screen "A<0D><0A>"
wait_screen "bell<07>!<0D>"
screen_text | grep -qx "B" || fail "B should start a new line after the lone CR"

# Typed keys: characters as they are, Ctrl+C as 0x03, F1 as ESC O P, Insert then "12  34".
keys h i C-c F1 IC
wait_screen "Enter hex codes to send:"
keys "12  34" Enter
keys IC
keys "1G" Enter
wait_screen "Invalid character in hex sequence: 47"
expected="6869031b4f50120034"
for _ in $(seq 1 100); do
    [ "$(xxd -p "$WORK/far.out" | tr -d '\n')" = "$expected" ] && break
    sleep 0.05
done
[ "$(xxd -p "$WORK/far.out" | tr -d '\n')" = "$expected" ] ||
    fail "sent $(xxd -p "$WORK/far.out"), expected $expected"

# Hex only: 26 codes to a line.
keys F5
wait_screen "HEX ON"
send_far 'ABCDEFGHIJKLMNOPQRSTUVWXYZ01'
wait_screen " 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A"
screen_text | grep -qx " 30 31" || fail "the 27th code should start a new line"
keys F5
wait_screen "HEX OFF"

# Capture: F7 asks for the file, F8 closes it; only the received traffic is in it.
keys F7
wait_screen "Capture to file?"
keys "cap.txt" Enter
wait_screen 'Copying output to: "cap.txt". Type F8 to end capture.'
send_far 'line1\r\nx\x01'
wait_screen "x<01>"
keys F8
wait_screen 'Capture file: "cap.txt" closed.'
[ "$(cat "$WORK/cap.txt")" = "$(printf 'line1<0D><0A>\r\nx<01>')" ] ||
    fail "capture file holds: $(xxd "$WORK/cap.txt")"
keys F8
wait_screen "Capture file not open. Type F7 to begin capture."

# F9: the port settings form over the full-screen display, then the terminal again on the
# port it names. Text received before it ended at column 79; afterwards the next code starts
# the line under the three lines, not one further down.
send_far "$(printf 'y%.0s' $(seq 1 78))"
wait_screen "$(printf 'y%.0s' $(seq 1 78))"
keys F9
wait_screen "CONFIGURE TERMINAL EMULATOR"
wait_screen "Baud rate 9600"
keys Enter Enter Enter Enter Enter
wait_screen_gone "CONFIGURE TERMINAL EMULATOR"
wait_screen "Type F9 to change terminal communication setup."
screen_text | grep -q "Type F5 to toggle" && fail "after F9 the terminal shows three lines"
send_far '\001again\r\n'
wait_screen "<01>again<0D><0A>"
[ "$(screen_text | grep -A1 -x "To send hex sequence, type INSERT key, enter hex codes, type ENTER." |
    tail -1)" = "<01>again<0D><0A>" ] || fail "the received text should follow the three lines"

# Idle, the terminal waits on the port and the keyboard without using the processor.
pid=$(e2e_pid)
before=$(cpu_ticks "$pid")
sleep 10
after=$(cpu_ticks "$pid")
echo "terminal idle: $((after - before)) ticks of processor time in 10 s"
[ $((after - before)) -le 10 ] || fail "the idle terminal used $((after - before)) ticks in 10 s"

# Ctrl-End: the menu screen comes back whole.
keys C-End
wait_screen "Use F10 to clear error window (lower right screen corner)"
wait_screen_gone "Type contrl-End"
screen_row 1 | grep -q "V A R N" || fail "the title is not back"
screen_row 4 | grep -q "oNline" || fail "the menu bar is not back"

before=$(cpu_ticks "$pid")
sleep 10
after=$(cpu_ticks "$pid")
echo "menus idle: $((after - before)) ticks of processor time in 10 s"
[ $((after - before)) -le 10 ] || fail "the idle menus used $((after - before)) ticks in 10 s"
peer_stop

# A link on the terminal's own port (Modbus RTU to varnsim on COM3) is closed while the
# terminal runs and opened again afterwards: the viewer reads through it.
sim_start --serial COM3=rtu
write_setup "$WORK/VARNSW.STP" type=4 port=1 parity=1 drops=1 termport=1 termparity=1 start=8177
start_varnsw
wait_screen "VARN 2.10"
keys U T
wait_screen "Type contrl-End to exit terminal."
screen_text | grep -q "NOTE:" && fail "the terminal shares the link's port: no note"
keys C-End
wait_screen "Use F10 to clear error window (lower right screen corner)"
keys U V
wait_row 5 '^ 4x8177  5641   22081   22081  0101 0110 0100 0001'
keys Escape
wait_screen_gone "REGSTR"
echo "PASS"
