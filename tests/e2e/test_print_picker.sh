#!/usr/bin/env bash
# Print screen (F1) in a real terminal, in a menu, in a form and in the file picker, to a file
# and to the print spooler; and the file picker's listing, pages and directories.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/link_lib.sh"

STP=$E2E_WORK/VARNSW.STP
W=$E2E_WORK

# A fake print spooler on the program's PATH.
mkdir -p "$E2E_DIR/bin"
printf '#!/bin/sh\ncat > %q\n' "$E2E_DIR/spooled" >"$E2E_DIR/bin/lp"
chmod +x "$E2E_DIR/bin/lp"
export PATH="$E2E_DIR/bin:$PATH"

# No link and "Trap Errors" NO: the program starts quietly at the menu.
write_setup "$STP" type=0 trap=1
for name in B.TLK A.TLK c.tlk NOTES.TXT; do : >"$W/$name"; done
mkdir -p "$W/SUB" "$W/MANY"
: >"$W/SUB/INNER.TLK"
for i in $(seq 1000 1119); do : >"$W/MANY/F$i.TLK"; done

# print_to NAME: F1, then NAME at the prompt; waits for the file.
print_to() {
    keys F1
    e2e_wait_for "PRINT SCREEN"
    keys "$1" Enter
    e2e_wait_until test -s "$W/$1"
    e2e_wait_until lacks_text "PRINT SCREEN"
}
# line FILE N: the text of screen row N in a print-out (before its bare CR).
line() { /usr/bin/python3 -c 'import sys; rows=open(sys.argv[1],"rb").read().split(b"\r\n"); print(rows[int(sys.argv[2])-1].split(b"\r")[0].decode("latin-1"))' "$1" "$2"; }
marks() { /usr/bin/python3 -c 'import sys; rows=open(sys.argv[1],"rb").read().split(b"\r\n"); print(rows[int(sys.argv[2])-1].split(b"\r")[1].decode("latin-1"))' "$1" "$2"; }
printed_has() { grep -qF -- "$2" "$1"; }

e2e_start
e2e_wait_for "oNline"

# --- In a menu: the open pull-down is printed with its frame ---
keys Enter
e2e_wait_for "Edit port parameters"
print_to MENU.TXT
e2e_check "menu: 25 rows of 163 bytes and a form feed" e2e_equal "$(file_size "$W/MENU.TXT")" "4076"
e2e_check "menu: ends with a form feed" e2e_equal "$(tail -c 1 "$W/MENU.TXT" | od -An -tx1 | xargs)" 0c
e2e_check "menu: the title row" e2e_equal "$(line "$W/MENU.TXT" 1 | xargs)" "V A R N"
e2e_check "menu: the pull-down frame" e2e_equal "$(line "$W/MENU.TXT" 5 | cut -c1-4)" "+---"
e2e_check "menu: frame sides" e2e_equal "$(line "$W/MENU.TXT" 6 | cut -c1)" "|"
e2e_check "menu: the reversed bar is underlined" e2e_equal "$(marks "$W/MENU.TXT" 4 | cut -c7-12)" "______"
e2e_check "menu: normal text is not" e2e_equal "$(marks "$W/MENU.TXT" 2 | xargs)" ""
e2e_check "menu: the pull-down is still open" has_text "Edit port parameters"
keys Escape
sleep 0.1

# --- Esc at the prompt prints nothing ---
before=$(ls "$W" | tr '\n' ' ')
keys F1
e2e_wait_for "PRINT SCREEN"
keys X
keys Escape
e2e_wait_until lacks_text "PRINT SCREEN"
e2e_check "Esc at the prompt prints nothing" e2e_equal "$(ls "$W" | tr '\n' ' ')" "$before"

# --- Enter on the prompt as it stands prints to the spooler ---
keys F1
e2e_wait_for "PRINT SCREEN"
e2e_check "the prompt proposes LPT1:" has_text "LPT1:"
keys Enter
e2e_wait_until test -s "$E2E_DIR/spooled"
e2e_check "LPT1: goes to lp" e2e_equal "$(file_size "$E2E_DIR/spooled")" "4076"

# --- A Linux path typed in lower case: the prompt shows it in upper case, yet it leads to the
# existing directories whatever their case, and the new file is named as shown ---
mkdir -p "$W/Prints"
keys F1
e2e_wait_for "PRINT SCREEN"
keys prints/shift-1.txt
e2e_check "the prompt shows the path in upper case" has_text "PRINTS/SHIFT-1.TXT"
keys Enter
e2e_check "a relative path reaches Prints/" e2e_wait_until test -s "$W/Prints/SHIFT-1.TXT"
e2e_wait_until lacks_text "PRINT SCREEN"
rm -r "$W/Prints" # not part of the picker's listing below
keys F1
e2e_wait_for "PRINT SCREEN"
keys "$W/scr.txt" Enter
e2e_check "an absolute path reaches its directory" e2e_wait_until test -s "$W/SCR.TXT"
e2e_wait_until lacks_text "PRINT SCREEN"
rm "$W/SCR.TXT"
e2e_check "no error window" lacks_text "ERROR"

# --- In a form: the link dialog, inside a field ---
keys S S
e2e_wait_for "CONFIGURE THIS COMPUTER"
keys Enter
print_to FORM.TXT
e2e_check "form: the dialog's title is printed" printed_has "$W/FORM.TXT" "CONFIGURE THIS COMPUTER"
e2e_check "form: its frame" printed_has "$W/FORM.TXT" "+-----------------"
keys Escape
e2e_wait_for "oNline"

# --- The picker: "oFfline", "Delete configuration file" ---
keys F D
e2e_wait_for "DELETE CONFIGURATION FILE"
e2e_wait_for "[ parent ]"
e2e_check "picker: parent first" e2e_equal "$(e2e_text 14 1 10)" "[ parent ]"
e2e_check "picker: A" e2e_equal "$(e2e_text 15 2 8)" "A       "
e2e_check "picker: B" e2e_equal "$(e2e_text 16 2 8)" "B       "
e2e_check "picker: c.tlk as C" e2e_equal "$(e2e_text 17 2 8)" "C       "
e2e_check "picker: directories among the names" e2e_equal "$(e2e_text 18 1 10)" "[MANY    ]"
e2e_check "picker: SUB" e2e_equal "$(e2e_text 19 1 10)" "[SUB     ]"
e2e_check "picker: NOTES.TXT is not listed" lacks_text "NOTES"
e2e_check "picker: the name field proposes nothing on parent" e2e_equal "$(e2e_text 11 38 8)" "........"
keys Down
e2e_check "picker: the name field proposes A" e2e_wait_until test_text 11 38 "A......."
print_to PICK.TXT
e2e_check "picker: printed with the list" printed_has "$W/PICK.TXT" "[ parent ]"
e2e_check "picker: and its window" printed_has "$W/PICK.TXT" "DELETE CONFIGURATION FILE"

# Into SUB and back up with parent.
keys Down Down Down Down Enter
e2e_wait_for "INNER"
e2e_check "picker: in SUB" e2e_equal "$(e2e_text 15 2 8)" "INNER   "
keys Enter
e2e_wait_for "[SUB     ]"
e2e_check "picker: parent climbs back" e2e_equal "$(e2e_text 15 2 8)" "A       "

# Into MANY: 121 entries, two pages.
keys Down Down Down Down Enter
e2e_wait_for "F1000"
e2e_check "picker: first page ends with F1094" e2e_equal "$(e2e_text 25 72 8)" "F1094   "
keys PageDown
e2e_wait_for "F1095"
e2e_check "picker: page two starts with F1095" e2e_equal "$(e2e_text 14 2 8)" "F1095   "
e2e_check "picker: and proposes it" e2e_equal "$(e2e_text 11 38 8)" "F1095..."
keys End
e2e_check "picker: End goes to the last entry" e2e_wait_until test_text 11 38 "F1119..."
keys PageUp
e2e_wait_for "F1000"
keys Escape
e2e_wait_for "oNline"
e2e_check "picker: nothing was deleted" test -e "$W/MANY/F1119.TLK" -a -e "$W/A.TLK"

keys Q
e2e_check "quits" e2e_equal "$(e2e_wait_exit)" "0"
e2e_finish
