#!/usr/bin/env bash
# The main job: install what is missing, build, and run the real thing:
# tdserver on 127.0.0.1 over a sample SDK tree made in a temporary folder,
# a profile saved with tdclient -l in a temporary home, the tree mirrored
# into the profile's sysroot with tdclient -v, the result shown, and the
# server stopped by its process id.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A small SDK: headers in nested folders, libraries, a stub, and a framework
# whose main file is a link into Versions/A.
sdk="$work/host/SDKs/Sample.sdk"
mkdir -p "$sdk/usr/include/sys" "$sdk/usr/lib" "$sdk/System/Library/Frameworks/Kit.framework/Versions/A/Headers"
for name in stdio stdlib string; do echo "/* $name.h */" >"$sdk/usr/include/$name.h"; done
echo "/* types */" >"$sdk/usr/include/sys/types.h"
printf -- '--- !tapi-tbd\ninstall-name: /usr/lib/libz.1.dylib\n' >"$sdk/usr/lib/libz.tbd"
head -c 20000 /dev/zero >"$sdk/usr/lib/libc.a"
head -c 8192 /dev/zero >"$sdk/System/Library/Frameworks/Kit.framework/Versions/A/Kit"
echo "void kit(void);" >"$sdk/System/Library/Frameworks/Kit.framework/Versions/A/Headers/Kit.h"
(cd "$sdk/System/Library/Frameworks/Kit.framework" && ln -s A Versions/Current && ln -s Versions/Current/Kit Kit &&
  ln -s Versions/Current/Headers Headers)

# With no password option tdserver makes one on first start and keeps it
# owner-only in $HOME/.tdserver/password; here HOME is a temporary folder.
mkdir -p "$work/scratch" "$work/home" "$work/server-home"
HOME="$work/server-home" build/tdserver --listen 127.0.0.1 --port 0 --root "$work/scratch" \
  >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q listening "$work/server.out" && break; sleep 0.05; done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
[ -n "$port" ] || { echo "tdserver did not start:"; cat "$work/server.err"; exit 1; }
echo "tdserver (pid $server_pid) listening on 127.0.0.1:$port"
cat "$work/server.err"
password=$(head -n 1 "$work/server-home/.tdserver/password")
echo

export HOME="$work/home" USERNAME=sample
build/tdclient -l -h127.0.0.1 "-p$port" -mLinux64 "-pw$password" "-s$work/sysroot" \
  "-ai=$sdk/usr/include/**" "-al=$sdk/usr/lib/" "-af=$sdk/System/Library/Frameworks/Kit" sample
echo
build/tdclient -v sample
echo
echo "sysroot $work/sysroot now holds:"
(cd "$work/sysroot" && find . -type f | sort)
