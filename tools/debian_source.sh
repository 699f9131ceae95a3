#!/usr/bin/env bash
# Fetches and unpacks Debian source packages, for libraries that the web
# builds compile with emscripten from the same sources as the native ones.
#
#   debian_source.sh DEST PACKAGE...
#
# PACKAGE is a binary package (libopenmpt-dev, libjpeg62-turbo-dev, ...); the
# source of the version this machine has installed (or would install) is
# unpacked into DEST/SOURCE-VERSION (without an epoch), and that folder's path printed, one per
# line. A folder already there is kept. The sources come from this machine's
# own apt sources (each `deb` entry read as `deb-src`), into a private apt
# state under DEST/.apt, so the machine's apt configuration is not touched;
# apt checks every file against the signed index before it is unpacked.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: debian_source.sh DEST PACKAGE..." >&2; exit 2; }
dest=$1; shift
say() { echo "debian-source: $*" >&2; }
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
state=$dest/.apt
apt_opts=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/parts"
          -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o "APT::Sandbox::User=root"
          -o "Debug::NoLocking=1")

# package -> source name and version (the installed one, else the candidate)
source_of() {
  local pkg=$1 line name version
  line=$(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$pkg" 2>/dev/null | head -n 1) || line=""
  if [ -z "$line" ] || [ "${line#* }" = "" ]; then
    version=$(apt-cache policy "$pkg" | awk '/Candidate:/ { print $2 }')
    name=$(apt-cache show "$pkg=$version" 2>/dev/null | awk -F': ' '/^Source:/ { print $2; exit }')
    name=${name%% *}
    [ -n "$name" ] || name=$pkg
    # a binary built from a source of another version says "Source: name (version)"
    local sv
    sv=$(apt-cache show "$pkg=$version" 2>/dev/null | sed -n 's/^Source: [^ ]* (\(.*\))$/\1/p' | head -n 1)
    [ -n "$sv" ] && version=$sv
    line="$name $version"
  fi
  [ -n "${line#* }" ] && [ "${line#* }" != "(none)" ] || { say "no version of $pkg is known to apt"; return 1; }
  echo "$line"
}

index_ready=0
make_index() {
  [ "$index_ready" -eq 1 ] && return 0
  rm -rf "$state"
  mkdir -p "$state/parts" "$state/lists/partial" "$state/cache/archives/partial"
  : >"$state/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$state/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$state/parts/${f##*/}"
  done
  say "reading the source index of this machine's apt sources"
  apt-get "${apt_opts[@]}" -qq update >&2
  index_ready=1
}

for pkg in "$@"; do
  read -r name version < <(source_of "$pkg")
  dir=$dest/$name-${version#*:}
  if [ -d "$dir" ]; then echo "$dir"; continue; fi
  make_index
  work=$(mktemp -d "$dest/.fetch.XXXXXX")
  say "fetching the source of $name $version"
  if ! (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "$name=$version" >&2); then
    # A mirror may serve a security update's binaries but not its source:
    # then the newest earlier version of the source that it does serve.
    fetched=""
    for older in $(apt-cache "${apt_opts[@]}" showsrc "$name" 2>/dev/null | awk '/^Version:/ { print $2 }' |
                   sort -u | sort -r -V); do
      dpkg --compare-versions "$older" lt "$version" || continue
      rm -f "$work"/*
      if (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "$name=$older" >&2); then
        fetched=$older
        break
      fi
    done
    [ -n "$fetched" ] || { say "no source of $name can be fetched"; exit 1; }
    say "the source of $name $version is not on this machine's archive; built from $fetched instead"
    dir=$dest/$name-${fetched#*:}
    if [ -d "$dir" ]; then rm -rf "$work"; echo "$dir"; continue; fi
  fi
  dsc=$(ls "$work"/*.dsc)
  dpkg-source --no-check -x "$dsc" "$work/tree" >/dev/null
  mv "$work/tree" "$dir"
  rm -rf "$work"
  echo "$dir"
done
