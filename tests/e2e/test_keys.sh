#!/usr/bin/env bash
# Every key reaches the program as its key code: from tmux's own key encoding and from raw
# xterm, rxvt and Linux console sequences. Uses the key test screen (varnsw --key-test).
. "$(dirname "$0")/lib.sh"

last_key_is() { e2e_wait_until e2e_last_key_is "$1"; }
e2e_last_key_is() { [[ "$(e2e_row 25)" == "Last key: $1 "* ]]; }
# Sends a key, then "." so that the next key's result is told from this one's.
key_gives() {
    local code=$1
    shift
    e2e_keys "$@"
    last_key_is "$code" && e2e_keys . && last_key_is 0x2E
}
bytes_give() {
    local code=$1
    shift
    e2e_hex "$@"
    last_key_is "$code" && e2e_keys . && last_key_is 0x2E
}

e2e_start --key-test
e2e_wait_for "VARNSW KEY TEST"

while read -r name code; do
    e2e_check "tmux $name gives $code" key_gives "$code" "$name"
done <<'KEYS'
Down 0x8A
Up 0x8B
Left 0x8C
Right 0x8D
F1 0x91
F2 0x92
F3 0x93
F4 0x94
F5 0x95
F6 0x96
F7 0x97
F8 0x98
F9 0x99
F10 0x9A
Home 0xB1
End 0xB2
DC 0xB8
BSpace 0xB9
NPage 0xBA
PPage 0xBB
C-a 0xB1
C-g 0xB2
C-y 0xB3
C-d 0xB4
C-u 0xB5
C-f 0xB6
C-r 0xB7
C-v 0xB8
C-h 0xB9
Enter 0x0D
C-j 0x0A
Tab 0x09
a 0x61
Z 0x5A
KEYS

while read -r name code bytes; do
    e2e_check "$name gives $code" bytes_give "$code" $bytes
done <<'SEQUENCES'
xterm-SS3-Up 0x8B 1b 4f 41
xterm-Shift-Down 0x8A 1b 5b 31 3b 32 42
vt220-F1 0x91 1b 5b 31 31 7e
Linux-console-F1 0x91 1b 5b 5b 41
Linux-console-F5 0x95 1b 5b 5b 45
rxvt-Home 0xB1 1b 5b 37 7e
rxvt-End 0xB2 1b 5b 38 7e
SS3-Home 0xB1 1b 4f 48
Linux-console-Home 0xB1 1b 5b 31 7e
Linux-console-End 0xB2 1b 5b 34 7e
Backspace-DEL 0xB9 7f
Backspace-BS 0xB9 08
unknown-sequence-dropped-whole 0x79 1b 5b 39 39 7e 79
Ctrl-Alt-Up-dropped-whole 0x7A 1b 5b 31 3b 37 41 7a
SEQUENCES

e2e_keys F11 F12 x
e2e_check "F11 and F12 give nothing" last_key_is 0x78
e2e_check "only x was shown after the ." e2e_wait_for "Key 0x2E"
e2e_keys IC
e2e_keys .
e2e_check "Insert is not a key" last_key_is 0x2E
e2e_check "it toggles the insert mode" e2e_wait_for "Insert mode: OFF"
e2e_keys Escape
e2e_check "a lone Esc is the Esc key" last_key_is 0x1B
e2e_keys Escape
e2e_check "Esc twice leaves with status 0" e2e_equal "$(e2e_wait_exit)" 0

e2e_finish
