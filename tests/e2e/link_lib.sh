# Helpers for the end-to-end tests of the link: the module simulator and Modbus peers run in
# the test's working directory, setup files are written byte for byte, and the dialog is
# driven by keys. Sourced after lib.sh.

: "${VARNSIM:?VARNSIM must name the varnsim binary}"
PEER_PIDS=()

link_cleanup() {
    local pid
    for pid in "${PEER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PEER_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    e2e_cleanup
}
trap link_cleanup EXIT

# peer_start NAME COMMAND...: starts a peer in $E2E_WORK and waits for its "ready" line, which
# is left in $E2E_DIR/NAME.out.
peer_start() {
    local name=$1
    shift
    : >"$E2E_DIR/$name.out"
    (cd "$E2E_WORK" && exec "$@") >>"$E2E_DIR/$name.out" 2>&1 &
    PEER_PIDS+=($!)
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until grep -q '^ready' "$E2E_DIR/$name.out"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "$name did not start:" >&2
            cat "$E2E_DIR/$name.out" >&2
            return 1
        fi
        sleep 0.02
    done
}

# peer_stop: stops the most recent peer.
peer_stop() {
    local last=$((${#PEER_PIDS[@]} - 1))
    kill "${PEER_PIDS[$last]}" 2>/dev/null || true
    wait "${PEER_PIDS[$last]}" 2>/dev/null || true
    unset "PEER_PIDS[$last]"
}

# pty_pair LINK1 LINK2: two pseudo-terminals joined by socat, as symbolic links.
pty_pair() {
    socat "pty,raw,echo=0,link=$1" "pty,raw,echo=0,link=$2" 2>"$E2E_DIR/socat.err" &
    PEER_PIDS+=($!)
    e2e_wait_until test -e "$1" -a -e "$2"
}

# sim_start ARGS...: varnsim in the working directory; SIM_TCP is its TCP port, if it serves.
sim_start() {
    peer_start varnsim "$VARNSIM" "$@"
    SIM_TCP=$(sed -n 's/^ready tcp=\([0-9]*\).*/\1/p' "$E2E_DIR/varnsim.out")
}

# A free TCP port on the loopback interface.
free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# write_setup FILE [FIELD=VALUE...]: the 150-byte setup record, defaults unless given. Fields:
# type port baud data stop parity check drops (comma list) trap timeout tcp host; the terminal's
# termport termbaud termdata termstop termparity; the viewer's priority status size start
# identify set; bytes=N cuts the file to N bytes.
write_setup() {
    /usr/bin/python3 - "$@" <<'PY'
import struct, sys
path, args = sys.argv[1], dict(a.split("=", 1) for a in sys.argv[2:])
words = [0] * 75
def put(offset, value): words[offset // 2] = int(value) & 0xFFFF
for offset, value in ((0, 4), (6, 13), (8, 1), (12, 1), (16, 1), (18, 255), (40, 13), (42, 1),
                      (94, 20), (96, 1), (102, 500), (104, 502)):
    put(offset, value)
names = {"type": 0, "port": 2, "baud": 6, "data": 8, "stop": 10, "parity": 12, "check": 14,
         "trap": 100, "timeout": 102, "tcp": 104, "termport": 38, "termbaud": 40,
         "termdata": 42, "termstop": 44, "termparity": 46, "priority": 90, "status": 92,
         "size": 94, "start": 96, "identify": 98, "set": 148}
for key, offset in names.items():
    if key in args:
        put(offset, args[key])
if "drops" in args:
    drops = [int(d) for d in args["drops"].split(",") if d]
    put(16, len(drops))
    for i, d in enumerate(drops):
        put(18 + 2 * i, d)
record = bytearray(struct.pack("<75H", *words))
record[48:56] = b"EDIT.COM"
host = args.get("host", "").encode()
record[106:106 + len(host)] = host
size = int(args.get("bytes", 150))
open(path, "wb").write(bytes(record[:size]))
PY
}

# setup_word FILE OFFSET: a little-endian word of a setup file.
setup_word() {
    /usr/bin/python3 -c 'import sys; b=open(sys.argv[1],"rb").read(); o=int(sys.argv[2]); print(b[o] | b[o+1] << 8)' "$1" "$2"
}

file_size() { stat -c %s "$1"; }

# Typing in the dialog. Keys are sent one call at a time with a short pause, so that a lone
# Esc is never taken for the start of a sequence.
keys() {
    local k
    for k in "$@"; do
        e2e_keys "$k"
        sleep 0.05
    done
}

# The dialog's field at row R (column 46 on), W wide.
field() { e2e_text "$1" 46 "$2"; }

test_text() { [ "$(e2e_text "$1" "$2" ${#3})" = "$3" ]; }
has_text() { e2e_screen | grep -qF -- "$1"; }
lacks_text() { ! e2e_screen | grep -qF -- "$1"; }

# configure_tcp HOST PORT: from the dialog showing Modbus RTU, step to Modbus TCP and accept
# the host and port (timeout, trap errors and index as they are).
configure_tcp_from_rtu() {
    keys Space Space Enter "$1" Enter "$2" Enter Enter Enter Enter
}

# The threads of the running program; a serial link adds its reader thread.
program_threads() { ls "/proc/$(e2e_pid)/task" | sort -n | tr '\n' ' '; }

# The local port of the program's connection to a TCP port on the loopback interface.
program_tcp_client_port() {
    ss -Htn state established "( dport = :$1 )" | awk '{print $3}' | sed 's/.*://' | head -1
}
