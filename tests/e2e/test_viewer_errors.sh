#!/usr/bin/env bash
# The register viewer when the device stops answering: "ERROR" on every row and the error
# window with the link's text; F10 tries again, Esc leaves the viewer for the menus.
source "$(dirname "$0")/tools_lib.sh"

# The start-up identification and a few hundred polls are answered, then nothing.
sim_start --tcp 0 --fault mute=300
write_setup "$WORK/VARNSW.STP" type=6 host=127.0.0.1 tcp="$SIM_TCP" drops=255 timeout=50 size=5
start_varnsw
keys U V
wait_screen "REGSTR   HEX"
wait_screen "ERROR"
wait_row 5 '^ *4x1  ERROR '
wait_row 9 '^ *4x5  ERROR '
wait_row 22 'ERROR'
wait_row 23 'Reply timeout'
# F10: the viewer tries again and meets the silence again.
keys F10
wait_screen_gone "Reply timeout"
wait_row 23 'Reply timeout'
# Esc in the error window ends the viewer.
keys Escape
wait_screen_gone "REGSTR   HEX"
wait_screen "Use F10 to clear error window (lower right screen corner)"
echo "PASS"
