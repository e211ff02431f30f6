# For the end-to-end tests of the register viewer, the terminal and the revisions: the shared
# harness (lib.sh, link_lib.sh) plus screen checks that say what they waited for, the viewer's
# cursor row, and processor time. Keys are typed with link_lib's `keys`, one at a time.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=link_lib.sh
. "$(dirname "$0")/link_lib.sh"

: "${VARN_SOURCE_DIR:?set VARN_SOURCE_DIR to the source tree}"

WORK=$E2E_WORK
PEER="$VARN_SOURCE_DIR/tests/e2e/tools_peer.py"

screen_text() { e2e_screen; }
screen_row() { e2e_row "$1"; }

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen ---" >&2
    e2e_screen >&2 || true
    exit 1
}

# The pymodbus peer of tools_peer.py: tcp PORT | rtu DEVICE, then options.
pymodbus_start() {
    peer_start pymodbus /usr/bin/python3 "$PEER" "$@"
}

start_varnsw() {
    e2e_start
    wait_screen "oNline"
}

# Waits until the screen shows TEXT (at most E2E_TIMEOUT s).
wait_screen() {
    e2e_wait_for "$1" >/dev/null 2>&1 || fail "the screen never showed \"$1\""
}

# Waits until the screen no longer shows TEXT.
wait_screen_gone() {
    e2e_wait_until lacks_text "$1" || fail "the screen kept showing \"$1\""
}

row_matches() { e2e_row "$1" | grep -qE -- "$2"; }

# Waits until row N matches the extended regular expression.
wait_row() {
    e2e_wait_until row_matches "$1" "$2" || fail "row $1 never matched /$2/: \"$(e2e_row "$1")\""
}

# The rows 5 to 24 whose cell at column COL is highlighted (bright yellow): the viewer's
# cursor row.
highlighted_rows() {
    e2e_screen_colours | /usr/bin/python3 "$PEER" highlighted "$1" |
        tr ' ' '\n' | awk '$1 >= 5 && $1 <= 24' | tr '\n' ' ' | sed 's/ $//'
}

cursor_on_row() { [ "$(highlighted_rows "$2")" = "$1" ]; }

# Waits until the cursor (the highlighted field at column COL, default 1) is on row N alone.
wait_cursor_row() {
    e2e_wait_until cursor_on_row "$1" "${2:-1}" ||
        fail "the cursor is on rows \"$(highlighted_rows "${2:-1}")\", not $1"
}

# Processor time (user + system, in clock ticks) the process used so far.
cpu_ticks() {
    awk '{print $14 + $15}' "/proc/$1/stat"
}
