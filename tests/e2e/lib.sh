# End-to-end test harness: runs a program in a detached tmux session at 80x25 in a fresh
# temporary working directory, sends it keys, reads the screen back and cleans up on exit.
#
#   . "$(dirname "$0")/lib.sh"
#   e2e_start [ARGS...]            # $VARNSW ARGS in the session (a quiet VARNSW.STP is
#                                  # written first unless there is one or E2E_SETUP=none)
#   e2e_wait_for "TEXT"            # until TEXT is on the screen (fails after E2E_TIMEOUT s)
#   e2e_keys Enter Down q          # tmux key names (send-keys)
#   e2e_hex 1b 5b 41               # raw input bytes
#   e2e_screen / e2e_screen_colours / e2e_row N / e2e_text ROW COL LEN / e2e_colour ROW COL
#   e2e_wait_until e2e_char_is ROW COL CHAR
#   e2e_wait_exit                  # prints the program's exit status
#   e2e_check "what" COMMAND...    # counts a check; e2e_finish ends the test
#
# Every test script gets its own tmux server (tmux -L), so scripts run in parallel.
set -euo pipefail

: "${VARNSW:?VARNSW must name the varnsw binary}"
export LC_ALL=C.UTF-8
E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/varn-e2e.XXXXXX")
E2E_WORK=$E2E_DIR/work
E2E_SOCKET=varn-e2e-$$-$RANDOM
E2E_SESSION=e2e
E2E_FAILED=0
E2E_CHECKS=0
mkdir -p "$E2E_WORK"

e2e_tmux() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

e2e_cleanup() {
    e2e_tmux kill-server >/dev/null 2>&1 || true
    rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

# e2e_start [ARGS...]: starts a fresh session running $VARNSW with ARGS in $E2E_WORK. Before
# the program a marker line is printed, so that the screen it gives back can be checked; after
# it the pane stays open with the exit status in $E2E_DIR/status.
e2e_start() {
    e2e_tmux kill-server >/dev/null 2>&1 || true
    e2e_quiet_setup
    rm -f "$E2E_DIR"/status "$E2E_DIR"/pid "$E2E_DIR"/stty.*
    local args=""
    local a
    for a in "$@"; do args+=" $(printf '%q' "$a")"; done
    cat >"$E2E_DIR/run.sh" <<RUN
cd $(printf '%q' "$E2E_WORK")
export LANG=C.UTF-8 LC_ALL=C.UTF-8
ulimit -c 0
stty -g >$(printf '%q' "$E2E_DIR")/stty.before
printf 'shell-before-varnsw\n'
bash -c 'echo \$\$ >"\$0"/pid; exec "\$@"' $(printf '%q' "$E2E_DIR") $(printf '%q' "$VARNSW")$args
echo \$? >$(printf '%q' "$E2E_DIR")/status.tmp
stty -g >$(printf '%q' "$E2E_DIR")/stty.after
mv $(printf '%q' "$E2E_DIR")/status.tmp $(printf '%q' "$E2E_DIR")/status
exec sleep 600
RUN
    e2e_tmux new-session -d -s "$E2E_SESSION" -x 80 -y 25 "bash $E2E_DIR/run.sh"
    e2e_tmux set-option -g status off >/dev/null
}

# Without a setup file the program starts with an error and the link dialog. Unless the test
# brought its own VARNSW.STP or asked for none (E2E_SETUP=none), e2e_start writes one that
# opens no link and reports errors only on the bottom line ("Trap Errors" NO), so the program
# starts quietly at the menu.
e2e_quiet_setup() {
    [ "${E2E_SETUP:-}" = none ] && return 0
    [ -e "$E2E_WORK/VARNSW.STP" ] && return 0
    /usr/bin/python3 -c 'import sys; r=bytearray(150); r[100]=1; open(sys.argv[1],"wb").write(r)' \
        "$E2E_WORK/VARNSW.STP"
}

e2e_keys() { e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }
e2e_hex() { e2e_tmux send-keys -t "$E2E_SESSION" -H "$@"; }
e2e_screen() { e2e_tmux capture-pane -p -t "$E2E_SESSION"; }
e2e_screen_colours() { e2e_tmux capture-pane -p -e -t "$E2E_SESSION"; }
e2e_row() { e2e_screen | sed -n "${1}p"; }
e2e_row_colours() { e2e_screen_colours | sed -n "${1}p"; }
# The text of LENGTH characters from 1-based ROW and COL (blank cells as spaces).
e2e_text() {
    local line
    line=$(e2e_row "$1")
    line=$(printf '%-80s' "$line")
    printf '%s' "${line:$(($2 - 1)):$3}"
}
e2e_char() { e2e_text "$1" "$2" 1; }
# The colours of the cell at 1-based ROW and COL as "FG;BG" SGR numbers ("39"/"49": default).
e2e_colour() {
    e2e_screen_colours | /usr/bin/python3 -c '
import re, sys
row, col = int(sys.argv[1]), int(sys.argv[2])
fg, bg = "39", "49"
for r, line in enumerate(sys.stdin.read().split("\n"), 1):
    c = 0
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            codes = part[2:-1].split(";") if part[2:-1] else ["0"]
            i = 0
            while i < len(codes):
                n = int(codes[i] or 0)
                if n == 0: fg, bg = "39", "49"
                elif n in (38, 48):
                    value = ":".join(codes[i + 1:i + 3]); i += 2
                    if n == 38: fg = value
                    else: bg = value
                elif 30 <= n <= 37 or 90 <= n <= 97 or n == 39: fg = str(n)
                elif 40 <= n <= 47 or 100 <= n <= 107 or n == 49: bg = str(n)
                i += 1
            continue
        for ch in part:
            c += 1
            if r == row and c == col:
                print(fg + ";" + bg); sys.exit(0)
    if r == row:
        print(fg + ";" + bg); sys.exit(0)   # beyond the text: as the last cell
' "$1" "$2"
}
e2e_pane() { e2e_tmux display-message -p -t "$E2E_SESSION" "$1"; }
e2e_pid() { e2e_wait_file "$E2E_DIR/pid" && cat "$E2E_DIR/pid"; }

e2e_wait_file() {
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while [ ! -s "$1" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.02
    done
}

# e2e_wait_for TEXT: waits until TEXT is on the screen.
e2e_wait_for() {
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until e2e_screen | grep -qF -- "$1"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "timed out waiting for: $1" >&2
            e2e_screen >&2
            return 1
        fi
        sleep 0.02
    done
}

# Checks that read the screen afresh each time, for e2e_wait_until.
e2e_char_is() { [ "$(e2e_char "$1" "$2")" = "$3" ]; }
e2e_pane_is() { [ "$(e2e_pane "$1")" = "$2" ]; }

# e2e_wait_until COMMAND...: waits until COMMAND succeeds. COMMAND is run afresh each time, so
# it must read the screen itself (e2e_char_is, e2e_pane_is), not be given a value read once.
e2e_wait_until() {
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.02
    done
}

# e2e_wait_exit: waits for the program to end and prints its exit status.
e2e_wait_exit() {
    if ! e2e_wait_file "$E2E_DIR/status"; then
        echo "timeout" 
        return 1
    fi
    cat "$E2E_DIR/status"
}

# The terminal settings as they were before the program and after it.
e2e_stty_same() { cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after"; }

e2e_check() {
    local what=$1
    shift
    E2E_CHECKS=$((E2E_CHECKS + 1))
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        E2E_FAILED=$((E2E_FAILED + 1))
    fi
}

e2e_equal() { [ "$1" = "$2" ] || { echo "     expected '$2', got '$1'" >&2; return 1; }; }

e2e_finish() {
    echo "$E2E_CHECKS checks, $E2E_FAILED failed"
    [ "$E2E_FAILED" -eq 0 ]
}
