#!/usr/bin/env bash
# "view module Revision" and "Write setup to EEPROM" against varnsim and against a pymodbus
# slave: identity, boot code and the JTAG chain in four columns; the EEPROM copy answered,
# left unanswered, and answered with something unexpected.
source "$(dirname "$0")/tools_lib.sh"

no_error_window() {
    sleep 0.5
    screen_text | grep -q "ERROR" && fail "an error window appeared"
    return 0
}

# varnsim: thirteen devices on its chain, in four columns filled top to bottom.
sim_start --tcp 0
write_setup "$WORK/VARNSW.STP" type=6 host=127.0.0.1 tcp="$SIM_TCP" drops=255
start_varnsw
keys U R
wait_screen " Module Revisions "
wait_row 9 '║ +Module ID:  VARN 2\.10 '
wait_row 10 '║ +Boot Code:  BOOT 1\.05 2024-03-11║'
wait_row 12 'Device JTAG Chain'
wait_row 13 '║ +1 CPLD +5 PHY1 +9 EEPR +13 BUFR +║'
wait_row 16 '║ +4 PHY0 +8 FLSH +12 CLK0 +║'
screen_row 17 | grep -q "╚" || fail "the window should end on row 17"
keys Enter
wait_screen_gone " Module Revisions "
wait_screen "Use F10 to clear error window (lower right screen corner)"
# The Enter typed ahead by the window and the Esc typed ahead after it open and close the
# "Utility" pull-down: the bar is left on "Utility" (column 38), with no pull-down open.
utility_current() { [ "$(e2e_colour 4 39)" = "37;44" ]; }
e2e_wait_until utility_current || fail "the bar should be left on \"Utility\""
wait_screen_gone "View registers"

# The EEPROM copy made: nothing is shown.
keys U W
no_error_window
screen_text | grep -q "WRITE SETUP TO EEPROM" && fail "the EEPROM window stayed open"
e2e_tmux kill-server
peer_stop

# A module without EEPROM leaves the command standing.
sim_start --tcp 0 --no-eeprom
write_setup "$WORK/VARNSW.STP" type=6 host=127.0.0.1 tcp="$SIM_TCP" drops=255
start_varnsw
keys U W
wait_row 23 'Module not equipped with EEPROM'
screen_text | grep -q "WRITE SETUP TO EEPROM" || fail "the EEPROM window should be open"
keys F10
wait_screen_gone "Module not equipped with EEPROM"
wait_screen_gone "WRITE SETUP TO EEPROM"
e2e_tmux kill-server

# pymodbus: no general references, so 13 devices are assumed (four columns, blank
# identifications), and register 8174 answers 1.
port=$(free_port)
pymodbus_start tcp "$port" odd-eeprom
write_setup "$WORK/VARNSW.STP" type=6 host=127.0.0.1 tcp="$port" drops=1
start_varnsw
keys U R
wait_screen " Module Revisions "
wait_row 9 '║ +Module ID:  VARN PYMODBUS'
wait_row 13 '^ +║ +1 +5 +9 +13 +║'
wait_row 16 '║ +4 +8 +12 +║'
screen_row 17 | grep -q "╚" || fail "the window should end on row 17"
keys Escape
wait_screen_gone " Module Revisions "
keys U W
wait_row 23 'Unexpected result \$0001'
keys F10
wait_screen_gone "Unexpected result"
echo "PASS"
