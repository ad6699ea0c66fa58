#!/usr/bin/env bash
# Transport compression on a slow link: a first mirror of SDK-like headers
# (a copy of this machine's /usr/include/linux, or the folder TD_BENCH_HEADERS
# names) through bench/link_emulator at 20 Mbit/s with a 20 ms round trip:
# tdclient against tdserver without filters and against one with
# --filters zlib, beside rsync -a and rsync -az against an rsync daemon
# behind the same link; then the same bytes as one file (all headers joined),
# fetched with -g, and 32 MiB of headers (repeated) with and without zlib.
# Then, over loopback without the emulator, the mirror, and 64 MiB of random
# bytes and 64 MiB of headers fetched with -g, with and without zlib. Prints the best of
# TD_BENCH_ROUNDS rounds (default 3); TD_BENCH_CASES picks some of "link",
# "bulk" and "loopback" (default: all).
# Usage: bench/filter_bench.sh [BUILD_DIR]   (built as Release unless given)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
headers=${TD_BENCH_HEADERS:-/usr/include/linux}
rounds=${TD_BENCH_ROUNDS:-3}
cases=${TD_BENCH_CASES:-link bulk loopback}
for tool in rsync /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)"; exit 1; }
done
[ -d "$headers" ] || { echo "no header folder $headers (set TD_BENCH_HEADERS)"; exit 1; }

echo "building in $build ..."
buildlog=$(mktemp)
if [ -z "${1:-}" ]; then configure=(cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release); else configure=(true); fi
if ! { "${configure[@]}" && cmake --build "$build" -j2 --target tdclient tdserver link_emulator; } >"$buildlog" 2>&1; then
  cat "$buildlog"
  rm -f "$buildlog"
  exit 1
fi
rm -f "$buildlog"

work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/scratch" "$work/home" "$work/rs-mirror"
cp -r "$headers" "$work/data/headers"
find "$work/data/headers" -type f -print0 | sort -z | xargs -0 cat >"$work/data/all.h"
files=$(find "$work/data/headers" -type f | wc -l)
bytes=$(du -sb "$work/data/headers" | cut -f1)
echo "headers: $files files, $((bytes / 1024)) KiB from $headers"

wait_port() {  # output file; sets port
  port=""
  for _ in $(seq 100); do grep -q listening "$1" && break; sleep 0.05; done
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$1")
  [ -n "$port" ] || { echo "no listener:"; cat "$1"; exit 1; }
}
start_server() {  # name, extra options...; sets port
  local name=$1
  shift
  "$build/tdserver" --listen 127.0.0.1 --port 0 --root "$work/scratch" --password bench "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  pids="$pids $!"
  wait_port "$work/$name.out"
}
start_emulator() {  # name, target port; sets port
  "$build/bench/link_emulator" --target "$2" --rtt-ms 20 --rate-mbit 20 >"$work/$1.out" 2>&1 &
  pids="$pids $!"
  wait_port "$work/$1.out"
}

start_server plain
plain_lo_port=$port
start_emulator plain-link "$port"
plain_port=$port
start_server zlib --filters zlib
zlib_lo_port=$port
start_emulator zlib-link "$port"
zlib_port=$port
rport=$((20000 + RANDOM % 20000))
cat >"$work/rsyncd.conf" <<CONF
pid file = $work/rsyncd.pid
use chroot = false
uid = $(id -u)
gid = $(id -g)
[bench]
  path = $work/data
  read only = true
CONF
rsync --daemon --no-detach --config="$work/rsyncd.conf" --address=127.0.0.1 --port="$rport" &
pids="$pids $!"
for _ in $(seq 100); do rsync "rsync://127.0.0.1:$rport/" >/dev/null 2>&1 && break; sleep 0.05; done
start_emulator rsync-link "$rport"
rsync_port=$port

export HOME="$work/home" USERNAME=bench LC_ALL=C
for p in plain zlib plain_lo zlib_lo; do
  pport=${p}_port
  "$build/tdclient" -l -h127.0.0.1 "-p${!pport}" -mLinux64 -pwbench "-s$work/sysroot-$p" \
    "-a=$work/data/headers/**" "$p" >/dev/null
done

best() {  # prepare, command...; prints the best seconds
  local prepare=$1 best="" secs
  shift
  for _ in $(seq "$rounds"); do
    eval "$prepare"
    sync
    /usr/bin/time -f '%e' -o "$work/time.out" "$@" >"$work/cmd.out" 2>&1 || { cat "$work/cmd.out" >&2; exit 1; }
    secs=$(cat "$work/time.out")
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
  done
  echo "$best"
}

link_cases() {
  echo
  echo "first mirror over 20 ms, 20 Mbit/s (best of $rounds):"
  t_plain=$(best 'rm -rf "$work/sysroot-plain"' "$build/tdclient" plain)
  t_zlib=$(best 'rm -rf "$work/sysroot-zlib"' "$build/tdclient" zlib)
  diff -r "$work/sysroot-plain" "$work/sysroot-zlib" >/dev/null || { echo "the mirrors differ"; exit 1; }
  r_plain=$(best 'rm -rf "$work/rs-mirror"; mkdir "$work/rs-mirror"' \
    rsync -a "rsync://127.0.0.1:$rsync_port/bench/headers/" "$work/rs-mirror/")
  r_z=$(best 'rm -rf "$work/rs-mirror"; mkdir "$work/rs-mirror"' \
    rsync -az "rsync://127.0.0.1:$rsync_port/bench/headers/" "$work/rs-mirror/")
  printf '  %-28s %7.2f s\n' "tdclient, no filters" "$t_plain" "tdclient, --filters zlib" "$t_zlib" \
    "rsync -a" "$r_plain" "rsync -az" "$r_z"

  echo
  echo "one file of $(( $(stat -c %s "$work/data/all.h") / 1024 )) KiB down over the same link (best of $rounds):"
  mkdir -p "$work/down-plain" "$work/down-zlib"
  t_plain=$(best 'rm -f "$work/down-plain/all.h"' "$build/tdclient" "-g=$work/data/all.h,$work/down-plain" plain)
  t_zlib=$(best 'rm -f "$work/down-zlib/all.h"' "$build/tdclient" "-g=$work/data/all.h,$work/down-zlib" zlib)
  cmp -s "$work/data/all.h" "$work/down-zlib/all.h" || { echo "the downloaded copy differs"; exit 1; }
  r_plain=$(best 'rm -f "$work/rs-mirror/all.h"' rsync "rsync://127.0.0.1:$rsync_port/bench/all.h" "$work/rs-mirror/")
  r_z=$(best 'rm -f "$work/rs-mirror/all.h"' rsync -z "rsync://127.0.0.1:$rsync_port/bench/all.h" "$work/rs-mirror/")
  printf '  %-28s %7.2f s\n' "tdclient, no filters" "$t_plain" "tdclient, --filters zlib" "$t_zlib" \
    "rsync" "$r_plain" "rsync -z" "$r_z"
}

text_file() {  # file, MiB: the headers joined, repeated
  : >"$1"
  while [ "$(stat -c %s "$1")" -lt $(($2 << 20)) ]; do cat "$work/data/all.h" >>"$1"; done
  truncate -s $(($2 << 20)) "$1"
}

bulk_cases() {
  text_file "$work/data/bulk.bin" 32
  mkdir -p "$work/down-bulk"
  echo
  echo "32 MiB of headers (repeated) down over the same link (best of $rounds):"
  for p in plain zlib; do
    t=$(best 'rm -f "$work/down-bulk/bulk.bin"' "$build/tdclient" "-g=$work/data/bulk.bin,$work/down-bulk" "$p")
    cmp -s "$work/data/bulk.bin" "$work/down-bulk/bulk.bin" || { echo "the downloaded copy differs"; exit 1; }
    printf '  %-28s %7.2f s\n' "tdclient, $p" "$t"
  done
}

loopback_cases() {
  head -c $((64 << 20)) /dev/urandom >"$work/data/random.bin"
  text_file "$work/data/text.bin" 64
  mkdir -p "$work/down-lo"
  echo
  echo "first mirror of the headers over loopback, no link emulator (best of $rounds):"
  for p in plain_lo zlib_lo; do
    t=$(best "rm -rf \"\$work/sysroot-$p\"" "$build/tdclient" "$p")
    [ "$(find "$work/sysroot-$p" -type f | wc -l)" -ge "$files" ] || { echo "the mirror is incomplete"; exit 1; }
    printf '  %-28s %7.2f s\n' "tdclient, ${p%_lo}" "$t"
  done
  echo
  echo "64 MiB down over loopback, no link emulator (best of $rounds):"
  for f in random text; do
    for p in plain_lo zlib_lo; do
      t=$(best 'rm -f "$work/down-lo/$f.bin"' "$build/tdclient" "-g=$work/data/$f.bin,$work/down-lo" "$p")
      cmp -s "$work/data/$f.bin" "$work/down-lo/$f.bin" || { echo "the downloaded copy differs"; exit 1; }
      printf '  %-28s %7.2f s\n' "$f, ${p%_lo}" "$t"
    done
  done
}

for c in $cases; do "${c}_cases"; done
