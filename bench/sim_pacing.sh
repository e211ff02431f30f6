#!/usr/bin/env bash
# Time per Modbus RTU transaction seen by mbpoll against varnsim with --pace on a
# pseudo-terminal, beside the wire time of the request and its reply at the line's rate.
#
# Each mbpoll run makes one transaction; the same runs against an unpaced simulator give the
# program's own start-up and set-up time, which is taken off. usage:
#   bench/sim_pacing.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10}
sim=$PWD/$build/varnsim
command -v mbpoll >/dev/null || { echo "mbpoll is not installed"; exit 1; }
[ -x "$sim" ] || { echo "build varnsim first: scripts/build $build"; exit 1; }

baud=9600
# A pseudo-terminal cannot keep a parity setting (the kernel clears it), so the line the
# simulator paces carries 10-bit characters: start, 8 data, stop.
bits=10

dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
cd "$dir"
"$sim" --serial COM1=rtu > plain.txt &
pids+=($!)
"$sim" --serial COM2=rtu --pace > paced.txt &
pids+=($!)
for _ in $(seq 100); do
  grep -q ready plain.txt 2>/dev/null && grep -q ready paced.txt 2>/dev/null && break
  sleep 0.05
done

# Mean wall time in microseconds of RUNS single-transaction mbpoll runs on a port.
mean_us() {
  local port=$1 count=$2 total=0 start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    mbpoll -m rtu -b $baud -P even -a 1 -r 1 -c "$count" -1 -o 2 "$port" >/dev/null
    end=$(date +%s%N)
    total=$((total + (end - start) / 1000))
  done
  echo $((total / runs))
}

printf "%6s %14s %14s %10s\n" count "measured ms" "wire ms" "diff ms"
for count in 1 10 60 125; do
  plain=$(mean_us COM1 "$count")
  paced=$(mean_us COM2 "$count")
  chars=$((8 + 5 + 2 * count))   # request 8 bytes; reply address, function, count, CRC, data
  awk -v c="$count" -v p="$paced" -v u="$plain" -v ch=$chars -v b=$bits -v baud=$baud 'BEGIN {
    measured = (p - u) / 1000; wire = ch * b * 1000 / baud;
    printf "%6d %14.2f %14.2f %10.2f\n", c, measured, wire, measured - wire }'
done
