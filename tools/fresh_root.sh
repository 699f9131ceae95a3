#!/usr/bin/env bash
# Runs the README's two commands on fresh Debian 12 machines: a minimal root
# (mmdebstrap --variant=minbase bookworm) that knows nothing of this one,
# each command run in a bubblewrap sandbox of its own.
#
#   bash tools/fresh_root.sh            (as root; CI runs it through .ci/run)
#
# Two fresh machines, each with the committed tree (git archive HEAD) in
# /work/intro and ../shared beside it (when there is one) without write
# bits, as CI lays them out, each command run in a clean environment:
#   watch:  bash tools/run.sh --headless --key-at 200   (installs only what the
#           kit needs) must print the closing message and exit 0; then the
#           installed introkit makes an intro and exports it as a page, an
#           .EXE and a GIF, and finds its studio (make_and_share);
#   work:   bash tools/test.sh, every test passing and none skipped (read from
#           ctest's JUnit output), then bash tools/run.sh --headless
#           --key-at 200 as above.
#
# The root is made once from this machine's own Debian archive (its apt
# sources) and kept as a tarball in the cache folder (INTRO_FRESH_CACHE,
# default /var/tmp/intro-fresh-root); each machine is a new copy of it, so
# every package is installed anew. Downloaded .deb files and npm's download
# cache are kept there too and bound into each machine, so a later run
# installs the same packages without fetching them again. The machine takes
# this one's name servers and the certificate authorities its administrator
# added, so that npm reaches its registry through the same network.
#
# bubblewrap gives each command its own mount, PID and IPC namespaces, its
# own /proc and /dev (with a devpts instance and /dev/shm): nothing is
# mounted on this machine, and whatever the command leaves running (a
# server, a window) ends with it.
set -euo pipefail
{  # read whole before it runs: an edit to this file during a run changes nothing

say() { echo "fresh-root: $*" >&2; }
die() { say "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (mmdebstrap, bubblewrap with every capability)"
for tool in mmdebstrap:mmdebstrap bwrap:bubblewrap; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    say "installing ${tool#*:}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${tool#*:}" >/dev/null
  fi
done
for tool in git tar flock; do
  command -v "$tool" >/dev/null || die "needs $tool"
done

src=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
# ../shared, where CI lays one beside the tree; nothing reads it, so a clone
# without one is checked all the same.
shared=$(cd "$src/.." && pwd)/shared
[ -d "$shared" ] || { say "note: no shared folder beside the source tree ($shared); the machines get none"; shared=""; }
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
  say "note: uncommitted changes are not part of the check (it takes HEAD)"

cache=${INTRO_FRESH_CACHE:-/var/tmp/intro-fresh-root}
suite=bookworm
# Bump when the making of the kept root changes, so an old one is not reused.
base=$cache/base-$suite-2.tar
debs=$cache/debs
npm_cache=$cache/npm
mkdir -p "$cache/runs" "$debs/partial" "$npm_cache"
start=$SECONDS
elapsed() { echo "$((SECONDS - start)) s"; }

# One check at a time per cache: the machines share its package folders.
exec 9>"$cache/lock"
flock 9

# This machine's Debian archive: "deb URI SUITE main" for every source of
# its apt configuration (one-line or deb822) that serves $suite,
# $suite-updates or $suite-security with main.
debian_sources() {
  local f
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}//p' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'function flush(   i, j, u, s) {
             if (types ~ /(^| )deb( |$)/ && enabled !~ /^no$/) {
               split(uris, u, " "); split(suites, s, " ")
               for (i in u) for (j in s) print u[i], s[j], components
             }
             types = uris = suites = components = enabled = ""
           }
           /^#/ { next }
           /^[[:space:]]*$/ { flush(); next }
           { key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ /, "")
             if (key == "Types") types = $0; else if (key == "URIs") uris = $0
             else if (key == "Suites") suites = $0; else if (key == "Components") components = $0
             else if (key == "Enabled") enabled = $0 }
           END { flush() }' "$f"
    done
  } | awk -v suite="$suite" '$2 ~ "^" suite "(-updates|-security)?$" && (" " $0 " ") ~ / main / {
        print "deb " $1 " " $2 " main" }' | sort -u
}

# --- the kept root, made once ------------------------------------------------
if [ ! -f "$base" ]; then
  mapfile -t sources < <(debian_sources)
  [ "${#sources[@]}" -gt 0 ] || die "this machine's apt sources name no Debian $suite archive with main"
  say "making the minimal Debian root (mmdebstrap --variant=minbase $suite) from: ${sources[*]}"
  # There is no init in the sandbox: packages must not start services in
  # it, which would outlive the command.
  mmdebstrap --variant=minbase --mode=root --format=tar \
    --customize-hook='printf "#!/bin/sh\nexit 101\n" >"$1/usr/sbin/policy-rc.d"; chmod 755 "$1/usr/sbin/policy-rc.d"' \
    "$suite" "$base.new" "${sources[@]}" >"$cache/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$cache/mmdebstrap.log" >&2; die "mmdebstrap failed"; }
  mv "$base.new" "$base"
  say "root made in $(elapsed)"
fi

# --- a fresh machine per check: a new copy of the kept root --------------------
# Folders of earlier runs that were killed before they could clean up.
for old in "$cache"/runs/*; do
  [ -d "$old" ] || continue
  pid=${old##*/}; pid=${pid%%-*}
  if ! kill -0 "$pid" 2>/dev/null; then rm -rf --one-file-system "$old"; fi
done
run=$cache/runs/$$-$(date +%s)
mkdir -p "$run"
trap 'rm -rf --one-file-system "$run"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

open_root() {  # open_root NAME: a new machine in $run/NAME, with the tree in /work/intro
  root=$run/$1
  mkdir -p "$root"
  tar --numeric-owner --xattrs --xattrs-include='*' -xpf "$base" -C "$root"
  # This machine's network: its name servers, and the certificate authorities
  # its administrator added (the root's ca-certificates takes them in when a
  # package installs it), without which TLS through this network fails.
  rm -f "$root/etc/resolv.conf"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/usr/local/share/ca-certificates" "$root/root/.npm"
  find /usr/local/share/ca-certificates -maxdepth 1 -name '*.crt' -exec cp -L -t "$root/usr/local/share/ca-certificates" {} +
  mkdir -p "$root/work/intro"
  git -C "$src" archive HEAD | tar -x -C "$root/work/intro"
  if [ -n "$shared" ]; then
    mkdir -p "$root/work/shared"
    cp -rL "$shared/." "$root/work/shared/"  # its contents, even where shared is a link
    chmod -R a-w "$root/work/shared"  # as CI lays it: no write bits
  fi
}
close_root() { rm -rf --one-file-system "$root"; }
in_root() {  # in_root COMMAND: runs it in /work/intro on the machine, in a clean environment
  # The root is bound with device access: the tests make and write a device node in it.
  say "$1 ($(elapsed))"
  bwrap --dev-bind "$root" / --proc /proc --dev /dev --ro-bind /sys /sys \
    --bind "$debs" /var/cache/apt/archives --bind "$npm_cache" /root/.npm \
    --unshare-pid --unshare-ipc --die-with-parent --cap-add ALL \
    --clearenv --setenv HOME /root --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    --setenv LANG C.UTF-8 --chdir /work/intro \
    /bin/bash -c "$1" </dev/null
}
play() {  # the README's run command, which must print the closing message and exit 0
  local message shown
  message=$(awk -F'"' '/^\[/ { in_message = ($0 == "[message]") } in_message && /^text *=/ { print $2; exit }' \
    "$root/work/intro/data/intro.toml")
  [ -n "$message" ] || die "no closing message in data/intro.toml"
  shown=$(in_root "bash tools/run.sh --headless --key-at 200") || die "tools/run.sh failed (exit $?)"
  printf '%s\n' "$shown"
  case "$shown" in *"$message"*) ;; *) die "tools/run.sh did not print the closing message \"$message\"" ;; esac
}
# What a new user does next, with nothing more installed: the kit installed
# under a prefix, an intro of one's own, shared three ways, the studio found.
make_and_share() {
  in_root 'set -e
    kit=/tmp/kit; cmake --install build/default --prefix "$kit" >/dev/null; export PATH="$kit/bin:$PATH"
    cd /tmp; introkit new mine >/dev/null
    introkit export --html mine.html mine/intro.toml
    introkit export --exe MINE.EXE mine/intro.toml
    introkit record -o mine.gif --key-at 140 mine/intro.toml
    BROWSER=true introkit studio mine >/dev/null
    for f in mine.html MINE.EXE mine.gif; do [ -s "$f" ] || { echo "no $f" >&2; exit 1; }; done' ||
    die "the installed introkit could not make and share an intro after tools/run.sh"
}

# A test skips itself when a program it needs is missing; on a machine that
# tools/test.sh has just set up, that is a missing package. ctest writes
# every test's outcome to build/PRESET/junit.xml (tools/test.sh).
no_skipped_tests() {
  local preset junit skipped=0
  for preset in ci asan; do
    junit=$root/work/intro/build/$preset/junit.xml
    [ -f "$junit" ] || die "tools/test.sh left no $junit"
    if grep -q 'status="notrun"' "$junit"; then
      skipped=1
      say "skipped in $preset:"
      # Each skipped test's name, and the reason GoogleTest gave.
      awk '/<testcase / && /status="notrun"/ { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                                               print "  " name; want = 1; next }
           want && /Skipped/ { getline reason; print "    because: " reason; want = 0 }
           /<\/testcase>/ { want = 0 }' "$junit" >&2
    fi
  done
  [ "$skipped" -eq 0 ] || die "tests were skipped: a program they need is not installed by tools/test.sh"
}

# Who only watches: tools/run.sh alone installs and builds what the player needs.
open_root watch
play
make_and_share
close_root

# Who works on it: the tests, then the player, on one machine.
open_root work
in_root "bash tools/test.sh"
no_skipped_tests
play
close_root

say "passed in $(elapsed)"
exit
}
