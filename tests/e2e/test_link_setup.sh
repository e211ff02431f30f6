#!/usr/bin/env bash
# The link configuration in a real terminal: start-up without a setup file, with a short file
# and with a port that is no longer listed; the dialog against the simulator over Modbus TCP,
# saving and starting again; cancelling; what keeps a link open and what opens it again.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/link_lib.sh"

STP=$E2E_WORK/VARNSW.STP
export E2E_SETUP=none # these tests bring their own setup files, or none
test_field() { [ "$(field "$1" ${#2})" = "$2" ]; }

# --- No setup file: the message, then the dialog with the defaults ---
e2e_start
e2e_wait_for "Can't locate setup file."
e2e_check "the error window is titled ERROR" has_text "ERROR"
keys F10
e2e_wait_for "CONFIGURE THIS COMPUTER"
e2e_check "default type Modbus RTU" e2e_equal "$(field 8 10)" "Modbus RTU"
e2e_check "default baud 9600" e2e_equal "$(field 10 4)" "9600"
e2e_check "default data bits 8" e2e_equal "$(field 11 1)" "8"
e2e_check "default parity EVEN" e2e_equal "$(field 13 4)" "EVEN"
e2e_check "default stop bits 1" e2e_equal "$(field 12 1)" "1"
e2e_check "default timeout 500" e2e_equal "$(field 15 3)" "500"
e2e_check "default drop 255" e2e_equal "$(field 17 3)" "255"
e2e_check "labels end at column 44" e2e_equal "$(e2e_text 10 36 9)" "Baud rate"

# --- Esc after a change: the message, and the record as before ---
keys Space
e2e_wait_until test_field 8 "Modbus ASCII"
keys Escape
e2e_wait_for "Edit aborted by ESC. Modifications lost."
keys F10
e2e_wait_for "oNline"
e2e_check "nothing is saved after Esc" test ! -e "$STP"
keys Q
e2e_check "quits" e2e_equal "$(e2e_wait_exit)" "0"

# --- Modbus TCP to the simulator: opened, identified, saved; the next start asks nothing ---
sim_start --tcp 0
e2e_start
e2e_wait_for "Can't locate setup file."
keys F10
e2e_wait_for "CONFIGURE THIS COMPUTER"
configure_tcp_from_rtu 127.0.0.1 "$SIM_TCP"
e2e_wait_for "Write setup to startup file?"
e2e_check "the module's identity is on row 2" e2e_equal "$(e2e_text 2 15 50 | xargs)" "VARN 2.10"
keys y
e2e_wait_for "oNline"
e2e_check "the setup file holds one record" e2e_equal "$(file_size "$STP")" "150"
e2e_check "of type Modbus TCP" e2e_equal "$(setup_word "$STP" 0)" "6"
e2e_check "to the simulator's port" e2e_equal "$(setup_word "$STP" 104)" "$SIM_TCP"
keys Q
e2e_wait_exit >/dev/null

e2e_start
e2e_wait_for "oNline"
e2e_check "restart: identity shown without a question" \
    e2e_equal "$(e2e_text 2 15 50 | xargs)" "VARN 2.10"
e2e_check "restart: no error window" lacks_text "ERROR"

# --- The timeout keeps the connection; a new index opens it again ---
client=$(program_tcp_client_port "$SIM_TCP")
e2e_check "connected to the simulator" test -n "$client"
keys S S
e2e_wait_for "CONFIGURE THIS COMPUTER"
keys Enter Enter Enter 300 Enter Enter Enter
e2e_wait_for "Write setup to startup file?"
keys n
e2e_wait_for "oNline"
e2e_check "a new timeout keeps the connection" \
    e2e_equal "$(program_tcp_client_port "$SIM_TCP")" "$client"
keys S S
e2e_wait_for "CONFIGURE THIS COMPUTER"
keys Enter Enter Enter Enter Enter 7 Enter
e2e_wait_for "Write setup to startup file?"
keys n
e2e_wait_for "oNline"
e2e_check "a new index opens a new connection" \
    test "$(program_tcp_client_port "$SIM_TCP")" != "$client"
e2e_check "declined: the file keeps timeout 500" e2e_equal "$(setup_word "$STP" 102)" "500"
keys Q
e2e_wait_exit >/dev/null

# --- A short file ---
write_setup "$STP" bytes=149
e2e_start
e2e_wait_for "Can't read setup file. Use SETUP to change it"
keys F10
e2e_wait_for "CONFIGURE THIS COMPUTER"
e2e_check "short file: the defaults" e2e_equal "$(field 8 10)" "Modbus RTU"
keys Escape
e2e_wait_for "oNline"
e2e_check "short file left alone after Esc" e2e_equal "$(file_size "$STP")" "149"
keys Q
e2e_wait_exit >/dev/null

# --- A saved port beyond the list: the record stays and the dialog shows it ---
write_setup "$STP" type=5 port=39 baud=15
e2e_start
e2e_wait_for "The saved link is not in current choices."
keys F10
e2e_wait_for "CONFIGURE THIS COMPUTER"
e2e_check "the saved type stays" e2e_equal "$(field 8 12)" "Modbus ASCII"
e2e_check "the saved baud rate stays" e2e_equal "$(field 10 5)" "19200"
keys Escape
e2e_wait_for "oNline"
keys Q
e2e_wait_exit >/dev/null

e2e_finish
