#!/usr/bin/env bash
# Runs the README's two commands on a fresh Debian 12 machine: a minimal root
# (debootstrap --variant=minbase bookworm) that knows nothing of this one.
#
#   bash tools/fresh_root.sh            (as root; CI runs it through .ci/run)
#
# Two fresh machines, each with the committed tree (git archive HEAD) in
# /work/intro and ../shared beside it, as CI lays them out, each command run
# in a clean environment:
#   watch:  bash tools/run.sh --headless --key-at 200   (installs only what the
#           player needs) must print the closing message and exit 0;
#   work:   bash tools/test.sh, every test passing and none skipped, then
#           bash tools/run.sh --headless --key-at 200 as above.
#
# The root is made once and kept in the cache folder (INTRO_FRESH_CACHE,
# default /var/tmp/intro-fresh-root). Each run lays a new overlay on it, so
# the kept root stays as debootstrap left it and every package is installed
# anew. Downloaded .deb files are kept in the cache (bind-mounted as the
# root's /var/cache/apt/archives): a later run installs the same packages
# from scratch without fetching them again; npm's download cache is kept the
# same way (the root's /root/.npm).
#
# Everything runs in a mount namespace of its own: the mounts are never seen
# outside, are unmounted on every way out, and vanish with the namespace even
# if this script is killed. The host's /dev is never mounted into the root;
# the root gets its own proc, devpts instance and tmpfs on /dev/shm.
set -euo pipefail
{  # read whole before it runs: an edit to this file during a run changes nothing

say() { echo "fresh-root: $*" >&2; }
die() { say "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, mount, chroot)"
if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi
for tool in unshare chroot git mount flock; do
  command -v "$tool" >/dev/null || die "needs $tool"
done

if [ -z "${INTRO_FRESH_NAMESPACE:-}" ]; then
  export INTRO_FRESH_NAMESPACE=1
  exec unshare --mount --propagation private bash "$0" "$@"
fi

src=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
shared=$(cd "$src/.." && pwd)/shared
[ -d "$shared" ] || die "no shared folder beside the source tree ($shared)"
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
  say "note: uncommitted changes are not part of the check (it takes HEAD)"

cache=${INTRO_FRESH_CACHE:-/var/tmp/intro-fresh-root}
suite=bookworm
mirror=http://deb.debian.org/debian
# Bump when the making of the kept root changes, so an old one is not reused.
base=$cache/base-$suite-1
debs=$cache/debs
npm_cache=$cache/npm
mkdir -p "$cache/runs" "$debs" "$npm_cache"
start=$SECONDS
elapsed() { echo "$((SECONDS - start)) s"; }

# --- the kept root, made once ------------------------------------------------
exec 9>"$cache/lock"
flock 9
if [ ! -d "$base" ]; then
  say "making the minimal Debian root (debootstrap --variant=minbase $suite)"
  rm -rf "$base.new"
  mkdir -p "$cache/debootstrap-debs"
  debootstrap --variant=minbase --cache-dir="$cache/debootstrap-debs" "$suite" "$base.new" "$mirror" \
    >"$cache/debootstrap.log" 2>&1 || { tail -n 20 "$cache/debootstrap.log" >&2; die "debootstrap failed"; }
  # What a freshly installed Debian 12 machine reads packages from.
  cat >"$base.new/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
EOF
  # There is no init in a chroot: packages must not start services in it,
  # which would outlive the run.
  printf '#!/bin/sh\nexit 101\n' >"$base.new/usr/sbin/policy-rc.d"
  chmod 755 "$base.new/usr/sbin/policy-rc.d"
  mv "$base.new" "$base"
  say "root made in $(elapsed)"
fi
flock -u 9

# --- a fresh machine per check: an overlay on the kept root -------------------
# Folders of earlier runs that were killed before they could clean up.
for old in "$cache"/runs/*; do
  [ -d "$old" ] || continue
  pid=${old##*/}; pid=${pid%%-*}
  if ! kill -0 "$pid" 2>/dev/null; then rm -rf --one-file-system "$old"; fi
done
run=$cache/runs/$$-$(date +%s)
mkdir -p "$run"
mounted=()
stop_processes() {  # stop_processes ROOT: whatever the commands left running there (a server, a window)
  local pid
  for pid in /proc/[0-9]*; do
    if [ "$(readlink "$pid/root" 2>/dev/null)" = "$1" ]; then kill -9 "${pid#/proc/}" 2>/dev/null; fi
  done
}
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || say "could not unmount ${mounted[i]}"
  done
  mounted=()
}
cleanup() {
  local status=$? root
  set +e
  trap - EXIT INT TERM HUP
  for root in "$run"/*/root; do stop_processes "$root"; done
  unmount_all
  keep_debs
  if ! findmnt -rn -o TARGET | grep -qF "$run"; then rm -rf --one-file-system "$run"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
mount_in() {  # mount_in TARGET MOUNT-ARGUMENTS...
  local target=$1; shift
  mount "$@" "$target"
  mounted+=("$target")
}

open_root() {  # open_root NAME: a new machine in $run/NAME/root, with the tree in /work/intro
  root=$run/$1/root
  mkdir -p "$run/$1/upper" "$run/$1/work" "$root"
  mount_in "$root" -t overlay overlay -o "lowerdir=$base,upperdir=$run/$1/upper,workdir=$run/$1/work"
  mount_in "$root/proc" -t proc proc
  mount_in "$root/sys" -t sysfs -o ro sysfs
  mount_in "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts
  rm -f "$root/dev/ptmx"
  ln -s pts/ptmx "$root/dev/ptmx"
  mount_in "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tmpfs
  # Each machine has its own archive folder, filled with hard links to the
  # kept packages, so that runs side by side do not wait on apt's lock.
  mkdir -p "$run/$1/debs/partial"
  find "$debs" -maxdepth 1 -name '*.deb' -exec ln -t "$run/$1/debs" {} +
  mount_in "$root/var/cache/apt/archives" --bind "$run/$1/debs"
  mkdir -p "$root/root/.npm"
  mount_in "$root/root/.npm" --bind "$npm_cache"  # npm ci checks and unpacks anew; it only does not fetch again
  # This machine's network: its name servers, and the certificate authorities
  # its administrator added (the root's ca-certificates takes them in when a
  # package installs it), without which TLS through this network fails.
  rm -f "$root/etc/resolv.conf"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/usr/local/share/ca-certificates"
  find /usr/local/share/ca-certificates -maxdepth 1 -name '*.crt' -exec cp -L -t "$root/usr/local/share/ca-certificates" {} +
  mkdir -p "$root/work/intro"
  git -C "$src" archive HEAD | tar -x -C "$root/work/intro"
  mkdir -p "$root/work/shared"
  cp -rL "$shared/." "$root/work/shared/"  # its contents, even where shared is a link
  chmod -R a-w "$root/work/shared"  # as CI lays it: no write bits
}
keep_debs() {  # what the machines downloaded goes to the kept packages
  local dir
  for dir in "$run"/*/debs; do
    [ -d "$dir" ] || continue
    find "$dir" -maxdepth 1 -name '*.deb' -exec cp -ln -t "$debs" {} +
  done
  return 0
}
close_root() {
  stop_processes "$root"
  unmount_all
  keep_debs
  rm -rf --one-file-system "${root%/root}"
}
in_root() {  # in_root COMMAND: runs it in /work/intro in the root, in a clean environment
  say "$1 ($(elapsed))"
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    chroot "$root" /bin/bash -c "cd /work/intro && $1" </dev/null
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

# Who only watches: tools/run.sh alone installs and builds what the player needs.
open_root watch
play
close_root

# Who works on it: the tests, then the player, on one machine.
open_root work
in_root "bash tools/test.sh" 2>&1 | tee "$run/test.log"
# A test skips itself when a program it needs is missing; on a machine that
# tools/test.sh has just set up, that is a missing package.
if grep -q '(Skipped)' "$run/test.log"; then
  grep '(Skipped)' "$run/test.log" | sort -u >&2
  cat "$root"/work/intro/build/*/Testing/Temporary/LastTest.log 2>/dev/null |
    grep -A1 ': Skipped$' | grep -v -e ': Skipped$' -e '^--$' | sort -u | sed 's/^/  because: /' >&2
  die "tests were skipped: a program they need is not installed by tools/test.sh"
fi
play
close_root

say "passed in $(elapsed)"
exit
}
