#!/usr/bin/env bash
# Runs the transport benchmark: a server process and a client process on
# 127.0.0.1. Usage: bench/transport_bench.sh [BUILD_DIR] [MiB]
set -euo pipefail
build=${1:-build}
mib=${2:-1024}
exe="$build/bench/transport_bench"
out=$(mktemp)
"$exe" serve >"$out" &
server=$!
trap 'kill -TERM $server 2>/dev/null; wait $server 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do
  grep -q listening "$out" && break
  sleep 0.05
done
read -r _ _ addr raw <"$out"
"$exe" client "${addr##*:}" "$raw" "$mib"
