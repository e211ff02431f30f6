#!/usr/bin/env bash
# mbpoll, a Modbus master none of us wrote, reads and writes the simulator's registers over
# Modbus TCP and over Modbus RTU on its pseudo-terminal.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/link_lib.sh"
if ! command -v mbpoll >/dev/null; then
  echo "SKIP: mbpoll is not installed (apt-get install mbpoll)"
  exit 0
fi

sim_start --tcp 0 --serial COM1=rtu --drop 7
port=$SIM_TCP
cd "$E2E_WORK"
[ "$port" -gt 0 ]

fail() { echo "FAIL: $*"; exit 1; }
# mbpoll prints "[register]: value" lines.
value_of() { sed -n "s/^\[$1\]:[[:space:]]*\([0-9-]*\).*/\1/p"; }

# Time-outs only guard against a hang: a loaded machine may answer slowly.
tcp=(mbpoll -m tcp -p "$port" -a 255 -1 -o 10 127.0.0.1)
rtu=(mbpoll -m rtu -b 9600 -P even -a 7 -1 -o 10 COM1)

out=$("${tcp[@]}" -r 8188 -t 4:hex)
echo "$out" | grep -q "\[8188\]:[[:space:]]*0x9990" || fail "signature over TCP: $out"

"${tcp[@]}" -r 150 -- 11 22 33 >/dev/null || fail "write over TCP"
out=$("${rtu[@]}" -r 150 -c 3)
[ "$(echo "$out" | value_of 150)" = 11 ] && [ "$(echo "$out" | value_of 152)" = 33 ] \
  || fail "TCP write read over RTU: $out"

"${rtu[@]}" -r 160 -- 4242 >/dev/null || fail "write over RTU"
out=$("${tcp[@]}" -r 160)
[ "$(echo "$out" | value_of 160)" = 4242 ] || fail "RTU write read over TCP: $out"

out=$("${rtu[@]}" -r 8176)
[ "$(echo "$out" | value_of 8176)" = -32767 ] || [ "$(echo "$out" | value_of 8176)" = 32769 ] \
  || fail "register 8176 over RTU marks serial port 1: $out"

# Input registers (function 4) show the same registers.
out=$("${tcp[@]}" -t 3 -r 8035)
[ "$(echo "$out" | value_of 8035)" = 7 ] || fail "PORT 1 drop via function 4: $out"

# An address the module refuses gives mbpoll an exception, not a hang.
if out=$("${tcp[@]}" -r 8180 -- 1 2>&1); then fail "write to the identity was accepted: $out"; fi
echo "$out" | grep -qi "illegal data address" || fail "exception text: $out"

# Slave 9 is not on the line: no answer.
if mbpoll -m rtu -b 9600 -P even -a 9 -1 -o 0.3 -r 1 COM1 >/dev/null 2>&1; then
  fail "slave 9 answered"
fi
echo "PASS"
