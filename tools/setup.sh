#!/usr/bin/env bash
# Installs the Debian packages of the lists named (tools/packages/NAME.txt)
# that this machine lacks.   Usage: setup.sh run [test ...]
#
# A line is a package name, optionally followed by a command: the package is
# then needed only when that command is not on PATH either (npm, for one,
# comes with a Node.js that was not installed from Debian, and Debian's npm
# cannot be installed beside such a Node.js).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- run
missing=()
for list in "$@"; do
  while read -r pkg command _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    case "$command" in '#'*) command="" ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' && continue
    [ -n "$command" ] && command -v "$command" >/dev/null 2>&1 && continue
    missing+=("$pkg")
  done < "$here/packages/$list.txt"
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
