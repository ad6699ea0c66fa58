#!/usr/bin/env bash
# Installs what is missing, checks the layering of the source folders
# (scripts/check-layers.sh), builds, and runs every test: once in a plain build,
# once under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows
# build's tests under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
jobs=$(nproc)
scripts/check-layers.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTD_SANITIZE=ON -DTD_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

# Bounded fuzzing of the wire readers (skipped when clang's libFuzzer is missing).
FUZZ_SECONDS=${FUZZ_SECONDS:-20} scripts/fuzz.sh

# tdclient.exe: the MinGW-w64 cross build and its tests under Wine.
TD_JOBS=$jobs scripts/test-windows.sh
