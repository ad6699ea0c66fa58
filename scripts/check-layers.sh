#!/usr/bin/env bash
# Checks the include directions between the source folders: a file may include
# headers of its own folder and of the folders its line below names, nothing
# else, and a folder's library links only the libraries (td_<folder>) of those
# folders. Only platform/ may ask whether it is built for Windows (_WIN32).
# tests/, fuzz/ and bench/ are exempt. Prints every include, link or test that
# breaks a rule ("file:line: includes "header"") and exits with 1; exits with
# 0 when there is none.
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# folder: the folders it may include
allowed='
common:
platform: common
credentials: common platform
transport: common platform credentials
proxy: common platform transport
local: common platform credentials transport proxy
client: common platform credentials transport proxy local
profile: common platform credentials transport proxy local client
frontend: common platform credentials transport proxy local client profile
server: common platform credentials transport proxy
'

cd "$top"
folders=$(awk -F: 'NF { print $1 }' <<<"$allowed" | while read -r f; do if [ -d "$f" ]; then echo "$f"; fi; done)
# shellcheck disable=SC2086
files=$(find $folders -type f \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) | sort)
[ -n "$files" ] || { echo "check-layers: no sources below $top" >&2; exit 1; }

# shellcheck disable=SC2086
awk -v table="$allowed" '
  BEGIN {
    n = split(table, lines, "\n")
    for (i = 1; i <= n; i++) {
      if (lines[i] !~ /:/) continue
      split(lines[i], parts, ":")
      folder = parts[1]
      known[folder] = 1
      ok[folder, folder] = 1
      m = split(parts[2], deps, " ")
      for (j = 1; j <= m; j++) ok[folder, deps[j]] = 1
    }
  }
  FNR == 1 { split(FILENAME, path, "/"); from = path[1] }
  function report(what, to) {
    printf "%s:%d: %s (%s may not use %s)\n", FILENAME, FNR, what, from, to
    bad = 1
  }
  FILENAME ~ /CMakeLists\.txt$/ {
    line = $0
    sub(/#.*/, "", line)
    while (match(line, /td_[a-z]+/)) {
      to = substr(line, RSTART + 3, RLENGTH - 3)
      line = substr(line, RSTART + RLENGTH)
      if ((to in known) && !((from, to) in ok)) report("links td_" to, to)
    }
    next
  }
  /^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)[ \t(!]/ && /_WIN(32|64)/ && from != "platform" {
    printf "%s:%d: tests _WIN32 (only platform may)\n", FILENAME, FNR
    bad = 1
  }
  /^[ \t]*#[ \t]*include[ \t]*["<]/ {
    header = $0
    sub(/^[^"<]*["<]/, "", header)
    sub(/[">].*$/, "", header)
    if (header !~ /\//) next
    to = header
    sub(/\/.*$/, "", to)
    if ((to in known) && !((from, to) in ok)) report("includes \"" header "\"", to)
  }
  END { exit bad }
' $files
