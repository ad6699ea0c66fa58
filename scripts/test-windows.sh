#!/usr/bin/env bash
# Cross-builds tdclient.exe and the Windows tests with MinGW-w64 into
# build-win/, then runs the tests under Wine, headless and quiet. The Windows
# end-to-end tests talk to the Linux tdserver (built in build/ when missing).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
prefix=${TD_WIN_PREFIX:-$HOME/.cache/tdclient-mingw}
jobs=${TD_JOBS:-2}
[ "$jobs" -gt 2 ] && jobs=2

scripts/install-deps.sh  # the Linux build's packages: tdserver, and the versions the cross build copies
TD_JOBS=$jobs scripts/install-deps-windows.sh "$prefix"

if [ ! -x build/tdserver ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTD_BUILD_BENCH=OFF >/dev/null
  cmake --build build -j "$jobs" --target tdserver
fi

command -v ccache >/dev/null && export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
# -U: the test areas as this checkout lists them, not a list an older checkout cached.
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DTD_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTD_BUILD_BENCH=OFF -UTD_WINDOWS_TEST_AREAS >/dev/null
cmake --build build-win -j "$jobs"

# Wine: its own prefix under the build folder, no window, no debug chatter,
# no offer to install Mono or Gecko.
export WINEPREFIX=$top/build-win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# The Linux tdserver the Windows end-to-end tests talk to: an empty password
# on loopback, a fresh root, the port it picked read from its first line.
server_dir=$(mktemp -d)
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$server_dir"
}
trap stop_server EXIT
mkdir "$server_dir/root"
build/tdserver --listen 127.0.0.1 --port 0 --root "$server_dir/root" --password= >"$server_dir/log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$server_dir/log")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "tdserver did not start:" >&2
  cat "$server_dir/log" >&2
  exit 1
fi
export TD_TEST_SERVER_PORT=$port
TD_TEST_SERVER_ROOT=$(winepath -w "$server_dir/root" 2>/dev/null)
export TD_TEST_SERVER_ROOT

status=0
(cd build-win && ctest --output-on-failure -j "$jobs") || status=$?
wineserver -k 2>/dev/null || true
exit $status
