# For the end-to-end tests of the register viewer, the terminal and the revisions: the shared
# tmux harness (lib.sh) plus the simulator and peers, setup files and screen checks with a
# message on failure. Everything started here is stopped when the test's shell exits.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

: "${VARNSIM:?set VARNSIM to the built varnsim}"
: "${VARN_SOURCE_DIR:?set VARN_SOURCE_DIR to the source tree}"

WORK=$E2E_WORK
PEER="$VARN_SOURCE_DIR/tests/e2e/tools_peer.py"
PIDS=()

tools_cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    e2e_cleanup
}
trap tools_cleanup EXIT

screen_text() { e2e_screen; }
screen_row() { e2e_row "$1"; }
keys() { e2e_keys "$@"; }

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen ---" >&2
    e2e_screen >&2 || true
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

# Starts varnsim in the working directory with the given options; TCP_PORT is set when it
# serves TCP. The last started process is ${PIDS[-1]}.
start_sim() {
    rm -f "$E2E_DIR/sim.out" "$E2E_DIR/sim.port"
    (cd "$WORK" && exec "$VARNSIM" --port-file "$E2E_DIR/sim.port" "$@" >"$E2E_DIR/sim.out" 2>&1) &
    PIDS+=($!)
    wait_for_line "$E2E_DIR/sim.out" ready
    TCP_PORT=$(cat "$E2E_DIR/sim.port" 2>/dev/null || true)
}

stop_last() {
    kill "${PIDS[-1]}" 2>/dev/null || true
    wait "${PIDS[-1]}" 2>/dev/null || true
}

# A free TCP port on the loopback address.
free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Starts the pymodbus peer: tcp PORT | rtu DEVICE, then options.
start_pymodbus() {
    /usr/bin/python3 "$PEER" "$@" >"$E2E_DIR/peer.out" 2>&1 &
    PIDS+=($!)
    wait_for_line "$E2E_DIR/peer.out" ready
}

# A pseudo-terminal pair: $WORK/$1 is the end varnsw opens (a COMn link), $WORK/$2 the far end.
start_pty_pair() {
    socat "pty,raw,echo=0,link=$WORK/$1" "pty,raw,echo=0,link=$WORK/$2" 2>"$E2E_DIR/socat.out" &
    PIDS+=($!)
    for _ in $(seq 1 100); do
        [ -e "$WORK/$1" ] && [ -e "$WORK/$2" ] && return 0
        sleep 0.05
    done
    fail "socat made no pseudo-terminal pair"
}

# Writes VARNSW.STP: the defaults and NAME=VALUE settings (the names are in tools_peer.py).
write_setup() {
    /usr/bin/python3 "$PEER" setup "$WORK/VARNSW.STP" "$@"
}

start_varnsw() {
    e2e_start
    wait_screen "oNline"
}

# Waits until the screen shows TEXT (at most 10 s).
wait_screen() {
    e2e_wait_for "$1" >/dev/null 2>&1 || fail "the screen never showed \"$1\""
}

# Waits until the screen no longer shows TEXT (at most 10 s).
wait_screen_gone() {
    for _ in $(seq 1 200); do
        e2e_screen | grep -qF -- "$1" || return 0
        sleep 0.05
    done
    fail "the screen kept showing \"$1\""
}

# Waits until row N matches the extended regular expression (at most 10 s).
wait_row() {
    local row=$1 pattern=$2
    for _ in $(seq 1 200); do
        e2e_row "$row" | grep -qE -- "$pattern" && return 0
        sleep 0.05
    done
    fail "row $row never matched /$pattern/: \"$(e2e_row "$row")\""
}

# The rows 5 to 24 whose cell at column COL is highlighted (bright yellow): the viewer's
# cursor row.
highlighted_rows() {
    e2e_screen_colours | /usr/bin/python3 "$PEER" highlighted "$1" |
        tr ' ' '\n' | awk '$1 >= 5 && $1 <= 24' | tr '\n' ' ' | sed 's/ $//'
}

# Waits until the cursor (the highlighted field at column COL, default 1) is on row N alone.
wait_cursor_row() {
    local row=$1 col=${2:-1}
    for _ in $(seq 1 200); do
        [ "$(highlighted_rows "$col")" = "$row" ] && return 0
        sleep 0.05
    done
    fail "the cursor is on rows \"$(highlighted_rows "$col")\", not $row"
}

# Processor time (user + system, in clock ticks) the process used so far.
cpu_ticks() {
    awk '{print $14 + $15}' "/proc/$1/stat"
}
