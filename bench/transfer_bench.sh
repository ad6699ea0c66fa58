#!/usr/bin/env bash
# File transfer benchmark: tdclient against tdserver on 127.0.0.1, beside
# rsync against an rsync daemon on 127.0.0.1 with the same data:
#   (1) a first mirror of 20,000 small files (1-8 KiB) in 500 folders,
#   (2) the same mirror again with nothing changed,
#   (3) one 1 GiB file up, then down;
# then, through bench/link_emulator (a TCP forwarder that models a link's
# latency and bit rate) on loopback and on three links (2 ms round trip at
# 1 Gbit/s, 20 ms at 100 Mbit/s, 80 ms at 50 Mbit/s), with the rsync daemon
# behind the same link:
#   (4) a first mirror of 3,000 small files in 100 folders,
#   (5) the same mirror again with nothing changed,
#   (6) one 40 MiB file down,
#   (7) the 3,000 files pushed to the server (-u beside rsync to the daemon).
# Prints each time (the best of five rounds, tdclient and rsync taking turns,
# as the machine may be shared and the page cache of a virtual machine warms
# unevenly), the ratio to rsync and the client's peak memory.
# Usage: bench/transfer_bench.sh [BUILD_DIR]   (built as Release)
# TD_BENCH=loopback or TD_BENCH=network runs only that half (default: both);
# TD_BENCH_LINKS chooses links, e.g. "wan far" (default: "lo lan wan far");
# TD_BENCH_CASES chooses network cases, e.g. "4 5 6" (default: "4 5 6 7").
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
for tool in rsync /usr/bin/time perl; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)"; exit 1; }
done

echo "building in $build ..."
buildlog=$(mktemp)
if ! { cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release && cmake --build "$build" -j2 --target tdclient tdserver link_emulator; } \
  >"$buildlog" 2>&1; then
  cat "$buildlog"
  rm -f "$buildlog"
  exit 1
fi
rm -f "$buildlog"

work=$(mktemp -d)
server_pid=""
rsync_pid=""
cleanup() {
  for p in ${emu_pid:-}; do kill -TERM "$p" 2>/dev/null || true; done
  [ -n "$server_pid" ] && { kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  [ -n "$rsync_pid" ] && { kill -TERM "$rsync_pid" 2>/dev/null || true; wait "$rsync_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data/tree" "$work/data/up" "$work/scratch" "$work/home" "$work/ts-down" "$work/rs-mirror" "$work/rs-down"

parts=${TD_BENCH:-all}
make_tree() {  # dir folders files-per-folder
  perl -e '
    srand(42);
    my $block = join("", map { chr(32 + int(rand(95))) } 1 .. 16384);
    for my $d (0 .. $ARGV[1] - 1) {
      mkdir "$ARGV[0]/d$d" or die;
      for my $f (0 .. $ARGV[2] - 1) {
        my $n = 1024 + int(rand(7169));
        open(my $fh, ">", "$ARGV[0]/d$d/f$f.h") or die;
        print $fh substr($block, int(rand(16384 - $n)), $n);
        close($fh);
      }
    }' "$1" "$2" "$3"
}
if [ "$parts" != network ]; then
  echo "making 20,000 files in 500 folders and a 1 GiB file ..."
  make_tree "$work/data/tree" 500 40
  head -c 1073741824 /dev/urandom >"$work/data/big.bin"
fi
if [ "$parts" != loopback ]; then
  echo "making 3,000 files in 100 folders and a 40 MiB file ..."
  mkdir -p "$work/data/net/tree"
  make_tree "$work/data/net/tree" 100 30
  head -c 41943040 /dev/urandom >"$work/data/net/big.bin"
fi

# tdserver over its own scratch folder.
"$build/tdserver" --listen 127.0.0.1 --port 0 --root "$work/scratch" --password bench >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q listening "$work/server.out" && break; sleep 0.05; done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
[ -n "$port" ] || { echo "tdserver did not start"; cat "$work/server.err"; exit 1; }

# rsync daemon with its own configuration.
rport=$((20000 + RANDOM % 20000))
cat >"$work/rsyncd.conf" <<CONF
pid file = $work/rsyncd.pid
use chroot = false
uid = $(id -u)
gid = $(id -g)
[bench]
  path = $work/data
  read only = false
CONF
rsync --daemon --no-detach --config="$work/rsyncd.conf" --address=127.0.0.1 --port="$rport" &
rsync_pid=$!
for _ in $(seq 100); do rsync "rsync://127.0.0.1:$rport/" >/dev/null 2>&1 && break; sleep 0.05; done

export HOME="$work/home" USERNAME=bench LC_ALL=C
td() { "$build/tdclient" "$@" >"$work/td.out" || { cat "$work/td.out"; exit 1; }; }

# Runs a command; sets secs and kib (peak resident set). Dirty pages of the
# run before are written out first, so no run pays for another's writeback.
measure() {
  sync
  /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >"$work/cmd.out" 2>&1 || { cat "$work/cmd.out"; exit 1; }
  read -r secs kib <"$work/time.out"
}

report() {  # name, tdclient secs, rsync secs, peak KiB, goal ratio
  local ratio
  ratio=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  local met
  met=$(awk -v r="$ratio" -v g="$5" 'BEGIN { print (r <= g ? "met" : "MISSED") }')
  printf '%-34s tdclient %7.2f s   rsync %7.2f s   ratio %5s (goal <= %s: %s)   client peak %d MiB\n' \
    "$1" "$2" "$3" "$ratio" "$5" "$met" $(( $4 / 1024 ))
}
peak=0
note_peak() { if [ "$1" -gt "$peak" ]; then peak=$1; fi; }

# Rounds (five unless set) of tdclient then rsync, so both meet the same conditions. The
# commands are the arrays tdrun and rsrun, each run after its prepare string.
# Sets tbest and rbest (the best seconds of each) and tkib (tdclient's peak).
compare() {  # tdclient-prepare rsync-prepare
  tbest=""
  rbest=""
  tkib=0
  for _ in $(seq "${rounds:-5}"); do
    eval "$1"
    measure "${tdrun[@]}"
    if [ -z "$tbest" ] || awk -v a="$secs" -v b="$tbest" 'BEGIN { exit !(a < b) }'; then tbest=$secs; fi
    if [ "$kib" -gt "$tkib" ]; then tkib=$kib; fi
    cp "$work/cmd.out" "$work/td.last"
    eval "$2"
    measure "${rsrun[@]}"
    if [ -z "$rbest" ] || awk -v a="$secs" -v b="$rbest" 'BEGIN { exit !(a < b) }'; then rbest=$secs; fi
  done
  note_peak "$tkib"
}

if [ "$parts" != network ]; then
  td -l -h127.0.0.1 "-p$port" -mLinux64 -pwbench "-s$work/sysroot" "-a=$work/data/tree/**" bench >/dev/null
  echo
  tdrun=("$build/tdclient" bench)
  rsrun=(rsync -a "rsync://127.0.0.1:$rport/bench/tree/" "$work/rs-mirror/")
  compare 'rm -rf "$work/sysroot"' 'rm -rf "$work/rs-mirror"; mkdir "$work/rs-mirror"'
  grep -q "Total file(s) copied: 20000 file(s)" "$work/td.last" || { cat "$work/td.last"; exit 1; }
  report "(1) first mirror, 20,000 files" "$tbest" "$rbest" "$tkib" 1.00

  compare ':' ':'
  grep -q "Total file(s) copied: 0 file(s)" "$work/td.last" || { cat "$work/td.last"; exit 1; }
  report "(2) mirror again, nothing changed" "$tbest" "$rbest" "$tkib" 0.50

  tdrun=("$build/tdclient" "-u=$work/data/big.bin,up" bench)
  rsrun=(rsync "$work/data/big.bin" "rsync://127.0.0.1:$rport/bench/up/")
  compare 'rm -f "$work/scratch/up/big.bin"' 'rm -f "$work/data/up/big.bin"'
  report "(3) 1 GiB file up" "$tbest" "$rbest" "$tkib" 1.00
  cmp -s "$work/data/big.bin" "$work/scratch/up/big.bin" || { echo "uploaded copy differs"; exit 1; }

  tdrun=("$build/tdclient" "-g=up\\big.bin,$work/ts-down" bench)
  rsrun=(rsync "rsync://127.0.0.1:$rport/bench/big.bin" "$work/rs-down/")
  compare 'rm -f "$work/ts-down/big.bin"' 'rm -f "$work/rs-down/big.bin"'
  report "(3) 1 GiB file down" "$tbest" "$rbest" "$tkib" 1.00
  cmp -s "$work/data/big.bin" "$work/ts-down/big.bin" || { echo "downloaded copy differs"; exit 1; }

fi

# The network cases. Each link gets its own emulator in front of tdserver and
# of the rsync daemon; "lo" is plain loopback without one.
emu_pid=""
stop_emulators() { for p in $emu_pid; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; emu_pid=""; }
start_emulator() {  # target-port rtt-ms rate-mbit; sets eport
  "$build/bench/link_emulator" --target "$1" --rtt-ms "$2" --rate-mbit "$3" >"$work/emu.out" 2>&1 &
  emu_pid="$emu_pid $!"
  for _ in $(seq 100); do grep -q listening "$work/emu.out" && break; sleep 0.05; done
  eport=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/emu.out")
  [ -n "$eport" ] || { echo "link_emulator did not start"; cat "$work/emu.out"; exit 1; }
}

if [ "$parts" != loopback ]; then
  net="$work/data/net"
  mkdir -p "$work/data/rs-up"
  rounds=${TD_BENCH_ROUNDS:-3}
  for link in ${TD_BENCH_LINKS:-lo lan wan far}; do
    case $link in
      lo) tport=$port; rsport=$rport; label="loopback"; goals="0.70 0.35 0.60 1.00" ;;
      lan) start_emulator "$port" 2 1000; tport=$eport; start_emulator "$rport" 2 1000; rsport=$eport
           label="2 ms, 1 Gbit/s"; goals="1.00 0.50 1.00 1.00" ;;
      wan) start_emulator "$port" 20 100; tport=$eport; start_emulator "$rport" 20 100; rsport=$eport
           label="20 ms, 100 Mbit/s"; goals="1.00 1.00 1.05 1.50" ;;
      far) start_emulator "$port" 80 50; tport=$eport; start_emulator "$rport" 80 50; rsport=$eport
           label="80 ms, 50 Mbit/s"; goals="1.00 1.00 1.05 1.50" ;;
      *) echo "unknown link $link"; exit 1 ;;
    esac
    echo
    echo "link: $label ($rounds rounds)"
    td -l -h127.0.0.1 "-p$tport" -mLinux64 -pwbench "-s$work/net-sysroot" "-a=$net/tree/**" net >/dev/null
    cases=" ${TD_BENCH_CASES:-4 5 6 7} "
    read -r g4 g5 g6 g7 <<<"$goals"  # ratio goals of (4) to (7) on this link

    if [[ $cases == *" 4 "* || $cases == *" 5 "* ]]; then
    tdrun=("$build/tdclient" net)
    rsrun=(rsync -a "rsync://127.0.0.1:$rsport/bench/net/tree/" "$work/rs-mirror/")
    compare 'rm -rf "$work/net-sysroot"' 'rm -rf "$work/rs-mirror"; mkdir "$work/rs-mirror"'
    grep -q "Total file(s) copied: 3000 file(s)" "$work/td.last" || { cat "$work/td.last"; exit 1; }
    report "(4) first mirror, 3,000 files" "$tbest" "$rbest" "$tkib" "$g4"

    compare ':' ':'
    grep -q "Total file(s) copied: 0 file(s)" "$work/td.last" || { cat "$work/td.last"; exit 1; }
    report "(5) mirror again, nothing changed" "$tbest" "$rbest" "$tkib" "$g5"
    fi

    if [[ $cases == *" 6 "* ]]; then
    tdrun=("$build/tdclient" "-g=$net/big.bin,$work/ts-down" net)
    rsrun=(rsync "rsync://127.0.0.1:$rsport/bench/net/big.bin" "$work/rs-down/")
    compare 'rm -f "$work/ts-down/big.bin"' 'rm -f "$work/rs-down/big.bin"'
    report "(6) 40 MiB file down" "$tbest" "$rbest" "$tkib" "$g6"
    cmp -s "$net/big.bin" "$work/ts-down/big.bin" || { echo "downloaded copy differs"; exit 1; }
    fi

    if [[ $cases == *" 7 "* ]]; then
    tdrun=("$build/tdclient" "-u=$net/tree/**,netup" net)
    rsrun=(rsync -a "$net/tree/" "rsync://127.0.0.1:$rsport/bench/rs-up/")
    compare 'rm -rf "$work/scratch/netup"' 'rm -rf "$work/data/rs-up"; mkdir "$work/data/rs-up"'
    grep -q "Total file(s) copied: 3000 file(s)" "$work/td.last" || { cat "$work/td.last"; exit 1; }
    report "(7) 3,000 files up" "$tbest" "$rbest" "$tkib" "$g7"
    fi
    stop_emulators
  done
fi

echo
echo "client peak memory over all runs: $((peak / 1024)) MiB (goal < 64 MiB: $([ "$peak" -lt 65536 ] && echo met || echo MISSED))"
