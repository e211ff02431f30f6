#!/usr/bin/env bash
# The program in a real terminal (tmux at 80x25): title screen, menu bar and pull-downs, their
# colours and frames, quitting, signals, and refusing to start without a terminal.
. "$(dirname "$0")/lib.sh"

has() { grep -qF -- "$2" <<<"$1"; }
exit_status_is() { e2e_equal "$(e2e_wait_exit)" "$1"; }
screen_given_back() {
    e2e_wait_for "shell-before-varnsw" &&
        e2e_equal "$(e2e_pane '#{alternate_on} #{cursor_flag}')" "0 1" &&
        e2e_stty_same
}
pull_down_at() { e2e_wait_until e2e_char_is 5 "$1" "╔"; }

# --- Title screen and menu bar ---
e2e_start
e2e_wait_for "CONFIGURATION AND UTILITY SOFTWARE"
e2e_check "pane is 80x25 in the alternate screen" \
    e2e_equal "$(e2e_pane '#{pane_width}x#{pane_height} #{alternate_on} #{cursor_flag}')" "80x25 1 0"
e2e_check "product name centred on row 1" e2e_equal "$(e2e_text 1 37 7)" "V A R N"
e2e_check "maker on row 2" e2e_equal "$(e2e_text 2 1 11)" "Corvane R&D"
e2e_check "build date right-justified at column 70" e2e_equal "$(e2e_text 2 70 9)" "05MAY2008"
e2e_check "help lines on rows 16 to 19" e2e_equal "$(e2e_row 19)" \
    "Use F10 to clear error window (lower right screen corner)"
for title in "1 oNline" "19 oFfline" "38 Utility" "57 Setup" "74 Quit"; do
    set -- $title
    e2e_check "bar title $2 at column $1" e2e_equal "$(e2e_text 4 "$1" ${#2})" "$2"
done
colour_is() { e2e_equal "$(e2e_colour "$1" "$2")" "$3"; }
e2e_check "title in yellow on blue" colour_is 1 37 "93;44"
e2e_check "current title light grey on blue" colour_is 4 1 "37;44"
e2e_check "its letter yellow on blue" colour_is 4 2 "93;44"
e2e_check "other titles blue on grey" colour_is 4 21 "34;47"
e2e_check "their letters yellow on grey" colour_is 4 20 "93;47"
e2e_check "the rest of the bar blue on grey" colour_is 4 10 "34;47"
e2e_check "help text light grey on blue" colour_is 16 1 "37;44"

# --- Pull-downs ---
e2e_keys Enter
e2e_check "Enter opens oNline at column 1" pull_down_at 1
e2e_check "frames are double lines" e2e_equal "$(e2e_text 5 1 4)$(e2e_char 6 1)$(e2e_text 9 1 2)" "╔═══║╚═"
e2e_check "edit Allowed master list is selected" colour_is 7 2 "34;47"
e2e_check "its letter A highlighted" colour_is 7 7 "93;47"
e2e_check "Edit port parameters is not selected" colour_is 6 3 "37;44"
e2e_check "the frame is light grey on blue" colour_is 5 1 "37;44"
e2e_keys Right
e2e_check "Right steps to oFfline at column 17" pull_down_at 17
e2e_check "the open menu's title is yellow on blue" colour_is 4 20 "93;44"
e2e_check "its pull-down keeps the item: Write from memory to disk" \
    e2e_equal "$(e2e_text 7 18 25)" "Write from memory to disk"
e2e_check "and selects it" colour_is 7 19 "34;47"
e2e_keys Right
e2e_check "Right again: Utility at column 34" pull_down_at 34
e2e_keys Left
e2e_check "Left steps back to column 17" pull_down_at 17
e2e_keys Left
e2e_check "Left again: column 1" pull_down_at 1
e2e_keys Escape
e2e_check "Esc closes the pull-down" e2e_wait_until e2e_char_is 5 1 " "
sleep 0.05
e2e_keys S
e2e_check "the letter S opens Setup at column 51" pull_down_at 51
e2e_keys Escape
e2e_wait_until e2e_char_is 5 51 " "
sleep 0.05

# --- Suspend, resume and resize ---
pid=$(e2e_pid)
kill -TSTP "$pid"
e2e_check "stopped: the shell screen shows" e2e_wait_for "shell-before-varnsw"
e2e_check "stopped: alternate screen left, cursor shown" \
    e2e_wait_until e2e_pane_is '#{alternate_on} #{cursor_flag}' "0 1"
kill -CONT "$pid"
e2e_check "SIGCONT takes it again and repaints" e2e_wait_for "CONFIGURATION AND UTILITY SOFTWARE"
e2e_check "resumed in the alternate screen" e2e_equal "$(e2e_pane '#{alternate_on}')" "1"
# Something wipes the terminal behind the program's back; a resize signal repaints it.
printf '\033[2J' >"$(e2e_pane '#{pane_tty}')"
e2e_wait_until e2e_char_is 4 1 " "
kill -WINCH "$pid"
e2e_check "repainted after a resize" e2e_wait_for "Use F1 at any time to print the screen"
e2e_check "the bar too" e2e_wait_until e2e_char_is 4 74 "Q"

# --- A field being edited survives a repaint ---
# Setup, Serial communications, Sy/Max, down to the timeout, 42 typed but not yet entered.
e2e_keys S
pull_down_at 51
e2e_keys S
e2e_wait_for "Connection type"
e2e_keys Space
e2e_wait_for "Timeout 0"
for _ in 1 2 3 4 5 6 7 8; do # to the first field typed rather than chosen: it shows the cursor
    e2e_pane_is '#{cursor_flag}' 1 && break
    e2e_keys Down
    sleep 0.1
done
e2e_keys 4 2
e2e_wait_for "Timeout 42...."
cursor=$(e2e_pane '#{cursor_x},#{cursor_y}')
printf '\033[2J' >"$(e2e_pane '#{pane_tty}')"
e2e_wait_until e2e_char_is 7 20 " "
kill -WINCH "$pid"
e2e_check "after a resize the typed text is drawn again" e2e_wait_for "Timeout 42...."
e2e_check "with the cursor after it" e2e_wait_until e2e_pane_is '#{cursor_flag} #{cursor_x},#{cursor_y}' "1 $cursor"
e2e_keys Escape
e2e_wait_until e2e_char_is 7 20 " "
sleep 0.05

# --- Quit ---
e2e_keys Q
e2e_check "Q quits with status 0" exit_status_is 0
e2e_check "the shell screen is back with the cursor and the terminal settings" screen_given_back

e2e_start Q
e2e_check "varnsw Q quits at once with status 0" exit_status_is 0
e2e_check "and gives the screen back" screen_given_back

e2e_start 2 /R
e2e_check "2 /R: the 2 is refused, Enter opens oNline" pull_down_at 1
e2e_keys Escape
sleep 0.05
e2e_keys Q
e2e_check "then Q quits" exit_status_is 0

# --- Signals ---
for signal in TERM HUP INT QUIT SEGV; do
    e2e_start
    e2e_wait_for "CONFIGURATION AND UTILITY SOFTWARE"
    kill -"$signal" "$(e2e_pid)"
    status=$(e2e_wait_exit)
    e2e_check "SIG$signal ends the program by that signal" e2e_equal "$status" \
        "$((128 + $(kill -l "$signal")))"
    e2e_check "SIG$signal gives the screen back" screen_given_back
done

# --- No terminal ---
stderr=$("$VARNSW" </dev/null 2>&1 >/dev/null) && status=0 || status=$?
e2e_check "without a terminal: status 1" e2e_equal "$status" 1
e2e_check "without a terminal: one line" e2e_equal "$(wc -l <<<"$stderr")" 1
stderr=$(script -qec "TERM=dumb $VARNSW" /dev/null 2>&1) && status=0 || status=$?
e2e_check "TERM=dumb: refused" has "$stderr" "TERM is unset or \"dumb\""
usage=$("$VARNSW" --help </dev/null)
e2e_check "--help works without a terminal" has "$usage" "Usage: varnsw"
e2e_check "--version prints the version" has "$("$VARNSW" --version </dev/null)" "varnsw "

e2e_finish
