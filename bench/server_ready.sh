#!/usr/bin/env bash
# Time from the background server's first successful listen to the desktop shell's
# "server ready at" line, over N launches of the assembled bundle (default 20): the median and
# the spread. The server logs its listen instant in epoch milliseconds to server.log; the desktop
# log's timestamp is the moment the readiness wait accepted the identity answer.
#   bench/server_ready.sh [build] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
top=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec "$top/scripts/with-display" "$0" "$@"
fi
exe=$top/$build/bundle/bin/vemo-agent
deltas=()
for ((i = 0; i < runs; i++)); do
  home=$(mktemp -d)
  logs=$home/.local/share/app.vemo.agent/logs
  HOME=$home SHELL=/bin/sh NO_AT_BRIDGE=1 "$exe" >/dev/null 2>&1 &
  pid=$!
  for ((t = 0; t < 400; t++)); do
    grep -q 'server ready at' "$logs/desktop.log" 2>/dev/null && break
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  listen=$(grep -o 'epoch ms [0-9.]*' "$logs/server.log" | head -1 | awk '{print $3}')
  ready=$(grep 'server ready at' "$logs/desktop.log" | head -1 | cut -d' ' -f1)
  rm -rf "$home"
  [[ -n $listen && -n $ready ]] || { echo "run $i: no measurement" >&2; continue; }
  ready_ms=$(python3 -c "import datetime,sys; print(datetime.datetime.strptime(sys.argv[1], '%Y-%m-%dT%H:%M:%S.%fZ').replace(tzinfo=datetime.timezone.utc).timestamp()*1000)" "$ready")
  deltas+=("$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$listen" "$ready_ms")")
done
printf '%s\n' "${deltas[@]}" | python3 -c '
import statistics, sys
d = sorted(float(x) for x in sys.stdin.read().split())
print(f"listen -> \"server ready at\": {len(d)} launches, median {statistics.median(d):.1f} ms, "
      f"min {d[0]:.1f} ms, max {d[-1]:.1f} ms (desktop log timestamps are whole ms)")'
