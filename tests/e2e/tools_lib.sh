# Shared by the end-to-end tests of the register viewer, the terminal and the revisions: a
# scratch directory, the simulator and peers, a setup file, and varnsw in tmux at 80x25.
# Every test sources this file; everything it starts is stopped when the test's shell exits.
set -euo pipefail

: "${VARNSW:?set VARNSW to the built varnsw}"
: "${VARNSIM:?set VARNSIM to the built varnsim}"
: "${VARN_SOURCE_DIR:?set VARN_SOURCE_DIR to the source tree}"

WORK=$(mktemp -d /tmp/varn-e2e-XXXXXX)
SESSION="varn-e2e-$$"
PIDS=()

cleanup() {
    tmux kill-session -t "$SESSION" 2>/dev/null || true
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen ---" >&2
    screen_text >&2 || true
    exit 1
}

# Waits until FILE holds a line matching PATTERN (at most 10 s).
wait_for_line() {
    local file=$1 pattern=$2
    for _ in $(seq 1 200); do
        grep -q "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "FAIL: no \"$pattern\" in $file" >&2
    cat "$file" >&2 || true
    exit 1
}

# Starts varnsim in the scratch directory with the given options; TCP_PORT is set when it
# serves TCP.
start_sim() {
    (cd "$WORK" && exec "$VARNSIM" --port-file "$WORK/sim.port" "$@" >"$WORK/sim.out" 2>&1) &
    PIDS+=($!)
    wait_for_line "$WORK/sim.out" ready
    TCP_PORT=$(cat "$WORK/sim.port" 2>/dev/null || true)
}

# A free TCP port on the loopback address.
free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Starts the pymodbus peer: tcp PORT | rtu DEVICE.
start_pymodbus() {
    /usr/bin/python3 "$VARN_SOURCE_DIR/tests/e2e/tools_peer.py" "$@" >"$WORK/peer.out" 2>&1 &
    PIDS+=($!)
    wait_for_line "$WORK/peer.out" ready
}

# A pseudo-terminal pair: $WORK/$1 is the end varnsw opens (a COMn link), $WORK/$2 the far end.
start_pty_pair() {
    socat -d -d "pty,raw,echo=0,link=$WORK/$1" "pty,raw,echo=0,link=$WORK/$2" 2>"$WORK/socat.out" &
    PIDS+=($!)
    for _ in $(seq 1 100); do
        [ -e "$WORK/$1" ] && [ -e "$WORK/$2" ] && return 0
        sleep 0.05
    done
    fail "socat made no pseudo-terminal pair"
}

# Writes VARNSW.STP from the defaults and NAME=VALUE settings (see make_setup in the peer).
write_setup() {
    /usr/bin/python3 "$VARN_SOURCE_DIR/tests/e2e/tools_peer.py" setup "$WORK/VARNSW.STP" "$@"
}

start_varnsw() {
    tmux new-session -d -s "$SESSION" -x 80 -y 25 \
        "cd '$WORK' && TERM=xterm LANG=C.UTF-8 '$VARNSW' $*; sleep 600"
    wait_screen "oNline"
}

screen_text() {
    tmux capture-pane -p -t "$SESSION"
}

screen_row() {
    screen_text | sed -n "$1p"
}

keys() {
    tmux send-keys -t "$SESSION" "$@"
}

# Waits until the screen shows TEXT (at most 10 s).
wait_screen() {
    for _ in $(seq 1 200); do
        screen_text | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    fail "the screen never showed \"$1\""
}

# Waits until the screen no longer shows TEXT (at most 10 s).
wait_screen_gone() {
    for _ in $(seq 1 200); do
        screen_text | grep -qF -- "$1" || return 0
        sleep 0.05
    done
    fail "the screen kept showing \"$1\""
}

# Waits until row N matches the extended regular expression (at most 10 s).
wait_row() {
    local row=$1 pattern=$2
    for _ in $(seq 1 200); do
        screen_row "$row" | grep -qE -- "$pattern" && return 0
        sleep 0.05
    done
    fail "row $row never matched /$pattern/: \"$(screen_row "$row")\""
}

# The process id of varnsw in the session.
varnsw_pid() {
    pgrep -P "$(tmux display -p -t "$SESSION" '#{pane_pid}')" -x varnsw
}

# Processor time (user + system, in clock ticks) varnsw used so far.
cpu_ticks() {
    awk '{print $14 + $15}' "/proc/$1/stat"
}
