#!/usr/bin/env bash
# Every kind of link in a real terminal: Modbus RTU, Modbus ASCII, Sy/Max and the gateway to
# the simulator on COMn links, Modbus TCP and RTU to Debian's pymodbus (a device without the
# module's signature); changing the baud rate keeps a serial link, changing the drop opens it
# again.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/link_lib.sh"

STP=$E2E_WORK/VARNSW.STP
export E2E_SETUP=none # these tests bring their own setup files, or none
PLAIN=$(cd "$(dirname "$0")" && pwd)/plain_modbus.py
identity() { e2e_text 2 15 50 | xargs; }
identity_is() { [ "$(identity)" = "$1" ]; }
port_field_is() { [ "$(field 9 ${#1})" = "$1" ]; }

sim_start --tcp 0 --serial COM1=rtu --serial COM2=ascii --serial COM3=symax --serial COM4=gateway

# Each link type from a saved setup: opened and identified at start-up without a question.
for case in "4 0 1 RTU" "5 1 1 ASCII" "1 2 - Sy/Max" "3 3 - gateway"; do
    set -- $case
    drops=$3
    [ "$drops" = - ] && drops=
    write_setup "$STP" type="$1" port="$2" drops="$drops"
    e2e_start
    e2e_wait_for "oNline"
    e2e_check "$4 on COM$(($2 + 1)): identity at start-up" e2e_wait_until identity_is "VARN 2.10 Port 1"
    e2e_check "$4: no error window" lacks_text "ERROR"
    keys Q
    e2e_wait_exit >/dev/null
done

# Modbus RTU through the dialog: drop 1 on COM1, saved.
rm -f "$STP"
e2e_start
e2e_wait_for "Can't locate setup file."
keys F10
e2e_wait_for "CONFIGURE THIS COMPUTER"
e2e_check "the port field offers COM1 first" e2e_equal "$(field 9 4)" "COM1"
keys Enter Enter Enter Enter Enter Enter Enter Enter 1 Enter
e2e_wait_for "Write setup to startup file?"
e2e_check "RTU through the dialog: identity" e2e_equal "$(identity)" "VARN 2.10 Port 1"
keys y
e2e_wait_for "oNline"
e2e_check "saved with drop 1" e2e_equal "$(setup_word "$STP" 18)" "1"

# A new baud rate keeps the link (no new reader thread); a new drop opens it again.
threads=$(program_threads)
keys S S
e2e_wait_for "CONFIGURE THIS COMPUTER"
keys Enter Enter Space Space Enter Enter Enter Enter Enter Enter Enter
e2e_wait_for "Write setup to startup file?"
keys y
e2e_wait_for "oNline"
e2e_check "the new baud rate is saved (19200)" e2e_equal "$(setup_word "$STP" 6)" "15"
e2e_check "a new baud rate keeps the link" e2e_equal "$(program_threads)" "$threads"
# The line itself runs at the new rate (where the device can be looked at beside the program).
if speed=$(stty -F "$(readlink -f "$E2E_WORK/COM1")" speed 2>/dev/null); then
    e2e_check "and the port runs at 19200" e2e_equal "$speed" "19200"
fi
keys S S
e2e_wait_for "CONFIGURE THIS COMPUTER"
keys Enter Enter Enter Enter Enter Enter 100 Enter Enter 1 Enter
e2e_wait_for "Write setup to startup file?"
keys n
e2e_wait_for "oNline"
e2e_check "a new timeout alone keeps the link" e2e_equal "$(program_threads)" "$threads"
keys S S
e2e_wait_for "CONFIGURE THIS COMPUTER"
keys Enter Enter Enter Enter Enter Enter Enter Enter 2 Enter
e2e_wait_for "Write setup to startup file?"
keys n
e2e_wait_for "oNline"
e2e_check "a new drop opens the link again" test "$(program_threads)" != "$threads"
keys Q
e2e_wait_exit >/dev/null

# Modbus TCP to pymodbus after the simulator: accepted silently, the identity area cleared.
if /usr/bin/python3 -c 'import pymodbus' 2>/dev/null; then
    plain_tcp=$(free_port)
    peer_start pymodbus-tcp /usr/bin/python3 "$PLAIN" tcp "$plain_tcp"
    write_setup "$STP" type=6 host=127.0.0.1 tcp="$SIM_TCP" drops=1
    e2e_start
    e2e_wait_for "oNline"
    e2e_wait_until identity_is "VARN 2.10"
    keys S S
    e2e_wait_for "CONFIGURE THIS COMPUTER"
    keys Enter Enter "$plain_tcp" Enter Enter Enter Enter
    e2e_wait_for "Write setup to startup file?"
    e2e_check "pymodbus TCP: no error window" lacks_text "ERROR"
    e2e_check "pymodbus TCP: the identity area is cleared" e2e_equal "$(identity)" ""
    keys y
    e2e_wait_for "oNline"
    keys Q
    e2e_wait_exit >/dev/null

    # Modbus RTU to pymodbus on a pseudo-terminal pair as COM5, after the simulator on COM1.
    pty_pair "$E2E_WORK/COM5" "$E2E_DIR/peer"
    peer_start pymodbus-rtu /usr/bin/python3 "$PLAIN" rtu "$E2E_DIR/peer"
    write_setup "$STP" type=4 port=0 drops=1
    e2e_start
    e2e_wait_for "oNline"
    e2e_wait_until identity_is "VARN 2.10 Port 1"
    keys S S
    e2e_wait_for "CONFIGURE THIS COMPUTER"
    keys Enter Space Space Space Space
    e2e_wait_until port_field_is COM5
    keys Enter Enter Enter Enter Enter Enter Enter Enter
    e2e_wait_for "Write setup to startup file?"
    e2e_check "pymodbus RTU: no error window" lacks_text "ERROR"
    e2e_check "pymodbus RTU: the identity area is cleared" e2e_equal "$(identity)" ""
    keys n
    e2e_wait_for "oNline"
    keys Q
    e2e_wait_exit >/dev/null
else
    echo "skip pymodbus peers: python3-pymodbus is not installed"
fi

e2e_finish
