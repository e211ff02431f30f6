#!/usr/bin/env bash
# Waiting for a reply in a real terminal: the spinner turns at the top right corner, and Esc
# typed while a silent device keeps the program waiting ends the wait at once and also reaches
# the command that waited (here the error window of the failed identification).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/link_lib.sh"

STP=$E2E_WORK/VARNSW.STP

# The simulator answers the identification at start-up, then falls silent.
sim_start --tcp 0 --fault mute=1
# A minute of reply timeout: only Esc can end the wait within the test's patience.
write_setup "$STP" type=6 host=127.0.0.1 tcp="$SIM_TCP" drops=1 timeout=6000
e2e_start
e2e_wait_for "oNline"
e2e_check "identified at start-up" e2e_equal "$(e2e_text 2 15 50 | xargs)" "VARN 2.10"

# "oNline", "Edit port parameters": the module is identified again and nothing answers.
keys Enter
e2e_wait_for "Edit port parameters"
keys E
spinner=""
for i in 1 2 3 4 5 6 7 8 9 10; do
    spinner+=$(e2e_char 1 80)
    sleep 0.05
done
distinct=$(grep -o . <<<"$spinner" | sort -u | tr -d '\n')
e2e_check "the spinner turns while waiting ($spinner)" test "${#distinct}" -ge 2
e2e_check "every spinner character is one of |\\-/" test -z "$(tr -d '|\\/-' <<<"$spinner")"

keys Escape
# Had the wait gone on, the next key would only be noted for later; had the error window not
# taken the Esc, it would still be open.
keys S
e2e_check "after Esc the menu answers at once" e2e_wait_for "Serial communications"
e2e_check "no error window is left open" lacks_text "ERROR"
spinner_after=$(e2e_char 1 80)
sleep 0.2
e2e_check "the spinner stands still" e2e_equal "$(e2e_char 1 80)" "$spinner_after"
keys Escape
sleep 0.1
keys Escape
sleep 0.1
keys Q
e2e_check "quits" e2e_equal "$(e2e_wait_exit)" "0"

e2e_finish
