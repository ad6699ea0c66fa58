#!/usr/bin/env bash
# Prepares the Windows cross build: installs the Debian packages of
# scripts/packages-windows.txt that are missing, then builds into a prefix
# (reused while its stamps are current) what Debian ships for Linux only:
# pugixml and Nettle from Debian's source packages, GoogleTest from
# /usr/src/googletest. Asio and nlohmann/json are header-only: the prefix's
# include-headeronly/ links to Debian's copies of exactly those.
#
#   scripts/install-deps-windows.sh [prefix]   (default: $HOME/.cache/tdclient-mingw)
#
# Source packages come through a private sources list and state folder
# made from this machine's own apt configuration; that configuration is
# never changed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
prefix=${1:-${TD_WIN_PREFIX:-$HOME/.cache/tdclient-mingw}}
triple=x86_64-w64-mingw32
toolchain=$top/cmake/mingw-w64-x86_64.cmake
jobs=${TD_JOBS:-2}

"$here/install-deps.sh" "$here/packages-windows.txt"
mkdir -p "$prefix"
work=$prefix/work
mkdir -p "$work"

# The version of a Debian source package as installed for the Linux build.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1"
}

# Runs a build step with its output in a log, shown only when it fails.
quiet() {
  "$@" > "$work/step.log" 2>&1 || { cat "$work/step.log" >&2; echo "Failed: $*" >&2; exit 1; }
}

# stamp NAME VERSION: true when NAME was already built at VERSION.
built() { [ -f "$prefix/stamps/$1" ] && [ "$(cat "$prefix/stamps/$1")" = "$2" ]; }
mark_built() { mkdir -p "$prefix/stamps"; echo "$2" > "$prefix/stamps/$1"; }

# --- header-only libraries -------------------------------------------------
headers=$prefix/include-headeronly
mkdir -p "$headers"
ln -sfn /usr/include/asio "$headers/asio"
ln -sfn /usr/include/asio.hpp "$headers/asio.hpp"
ln -sfn /usr/include/nlohmann "$headers/nlohmann"

# --- private apt state for source packages ---------------------------------
apt_dir=$prefix/apt
apt_opts=()

# Writes a one-line sources list of deb-src entries for the archives of this
# machine's own Debian release, read from its apt configuration.
write_source_list() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  {
    if [ -f /etc/apt/sources.list ]; then
      awk -v c="$codename" '$1 == "deb" && $3 ~ ("^" c) { $1 = "deb-src"; print }' /etc/apt/sources.list
    fi
    for f in /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v c="$codename" '$1 == "deb" && $3 ~ ("^" c) { $1 = "deb-src"; print }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v c="$codename" '
        function flush() {
          if (enabled != "no" && types ~ /(^| )deb( |$)/ && uris != "")
            for (i = 1; i <= ns; i++) if (suites[i] ~ ("^" c)) {
              n = split(uris, u, " ")
              for (j = 1; j <= n; j++)
                printf "deb-src%s %s %s %s\n", (key != "" ? " [signed-by=" key "]" : ""), u[j], suites[i], comps
            }
          types = ""; uris = ""; comps = ""; key = ""; enabled = ""; ns = 0
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        { field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "") }
        field == "types" { types = $0 }
        field == "uris" { uris = $0 }
        field == "suites" { ns = split($0, suites, " ") }
        field == "components" { comps = $0 }
        field == "signed-by" { key = $0 }
        field == "enabled" { enabled = tolower($0) }
        END { flush() }' "$f"
    done
  } > "$apt_dir/sources.list"
  [ -s "$apt_dir/sources.list" ] || { echo "No Debian archive found in the apt configuration" >&2; exit 1; }
}

prepare_apt() {
  [ ${#apt_opts[@]} -gt 0 ] && return
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  write_source_list
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o "Dir::State::Status=/var/lib/dpkg/status" -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" -qq update
}

# fetch_source PACKAGE VERSION: unpacks Debian's source package into $work
# and prints the folder.
fetch_source() {
  local dir="$work/$1-src-$2"
  if [ ! -d "$dir" ]; then
    prepare_apt
    rm -rf "$work/dl-$1" && mkdir -p "$work/dl-$1"
    (cd "$work/dl-$1" && apt-get "${apt_opts[@]}" -qq source "$1=$2" >/dev/null)
    local unpacked
    unpacked=$(find "$work/dl-$1" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    mv "$unpacked" "$dir"
    rm -rf "$work/dl-$1"
  fi
  echo "$dir"
}

# --- pugixml ---------------------------------------------------------------
version=$(source_version libpugixml-dev)
if ! built pugixml "$version"; then
  src=$(fetch_source pugixml "$version")
  rm -rf "$work/pugixml-build"
  quiet cmake -S "$src" -B "$work/pugixml-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTD_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
  quiet cmake --build "$work/pugixml-build" -j "$jobs"
  quiet cmake --install "$work/pugixml-build"
  mark_built pugixml "$version"
fi

# --- Nettle: MD5 and ARC4 are all we use; no public-key part, no GMP --------
version=$(source_version nettle-dev)
if ! built nettle "$version"; then
  src=$(fetch_source nettle "$version")
  rm -rf "$work/nettle-build" && mkdir -p "$work/nettle-build"
  # Patched sources leave configure.ac newer than what it generates: keep
  # make from calling autoconf and autoheader, which are not needed.
  touch "$src/aclocal.m4" && touch "$src/configure" "$src/config.h.in" "$src/stamp-h.in"
  cd "$work/nettle-build"
  quiet "$src/configure" --host=$triple CC=$triple-gcc-posix --prefix="$prefix" --libdir="$prefix/lib" \
    --disable-shared --enable-static --disable-public-key --disable-assembler \
    --disable-openssl --disable-documentation --disable-gcov
  quiet make -j "$jobs" libnettle.a
  quiet make install-headers install-static install-pkgconfig
  cd "$top"
  mark_built nettle "$version"
fi

# --- GoogleTest, from the sources Debian ships ------------------------------
version=$(dpkg-query -W -f='${Version}' googletest)
if ! built googletest "$version"; then
  rm -rf "$work/googletest-build"
  quiet cmake -S /usr/src/googletest -B "$work/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DTD_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
  quiet cmake --build "$work/googletest-build" -j "$jobs"
  quiet cmake --install "$work/googletest-build"
  mark_built googletest "$version"
fi

echo "Windows libraries ready in $prefix"
