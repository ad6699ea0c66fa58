#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 20) from the seeds in fuzz/corpus. Skips, without
# failing, when clang or its libFuzzer runtime is missing; fails on a crash.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
cxx=$(command -v clang++-14 || command -v clang++ || true)
cc=$(command -v clang-14 || command -v clang || true)
if [[ -z "$cxx" || -z "$cc" ]]; then
  echo "fuzz: clang not found, skipping"
  exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    "$cxx" -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "fuzz: no libFuzzer runtime for $cxx, skipping"
  exit 0
fi
build="$top/build-fuzz"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DTD_FUZZ=ON -DTD_BUILD_TESTS=OFF -DTD_BUILD_BENCH=OFF >/dev/null
targets=(message_reader row_decoder frame_reader server_session server_login remote_listing)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  cp "$top/fuzz/corpus/$t/"* "$work/$t/"
  echo "fuzz: $t for ${seconds}s"
  status=0
  (cd "$work" && "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=0 \
     "$work/$t" >"$work/$t.log" 2>&1) || status=$?
  tail -n 2 "$work/$t.log"
  if [[ $status -ne 0 ]] || ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* >/dev/null 2>&1; then
    mkdir -p "$build/findings"
    cp "$work/$t.log" "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$build/findings/" 2>/dev/null || true
    echo "fuzz: $t failed (log and inputs in $build/findings)"
    exit 1
  fi
done
