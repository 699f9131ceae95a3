#!/usr/bin/env bash
# Runs the README's two commands on a fresh Debian 12 machine: a minimal root
# (debootstrap --variant=minbase bookworm) that knows nothing of this one.
#
#   bash tools/fresh_root.sh            (as root; CI runs it through .ci/run)
#
# The committed tree (git archive HEAD) goes to /work/intro in the root and
# ../shared beside it, as CI lays them out; then, in a clean environment,
#   bash tools/test.sh                              every test must pass, none skipped
#   bash tools/run.sh --headless --key-at 200       must print the closing message
#
# The root is made once and kept in the cache folder (INTRO_FRESH_CACHE,
# default /var/tmp/intro-fresh-root). Each run lays a new overlay on it, so
# the kept root stays as debootstrap left it and every package is installed
# anew. Downloaded .deb files are kept in the cache (bind-mounted as the
# root's /var/cache/apt/archives): a later run installs the same packages
# from scratch without fetching them again.
#
# Everything runs in a mount namespace of its own: the mounts are never seen
# outside, are unmounted on every way out, and vanish with the namespace even
# if this script is killed. The host's /dev is never mounted into the root;
# the root gets its own proc, devpts instance and tmpfs on /dev/shm.
set -euo pipefail

say() { echo "fresh-root: $*" >&2; }
die() { say "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, mount, chroot)"
for tool in debootstrap unshare chroot git mount; do
  command -v "$tool" >/dev/null || die "needs $tool (apt-get install debootstrap util-linux git)"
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
mkdir -p "$cache/runs" "$debs/partial"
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

# --- this run's overlay -------------------------------------------------------
# Folders of earlier runs that were killed before they could clean up.
for old in "$cache"/runs/*; do
  [ -d "$old" ] || continue
  pid=${old##*/}; pid=${pid%%-*}
  if ! kill -0 "$pid" 2>/dev/null; then rm -rf --one-file-system "$old"; fi
done
run=$cache/runs/$$-$(date +%s)
root=$run/root
mkdir -p "$run/upper" "$run/work" "$root"
mounted=()
cleanup() {
  local status=$? pid i
  set +e
  trap - EXIT INT TERM HUP
  # Whatever the commands left running in the root (a server, a window).
  for pid in /proc/[0-9]*; do
    if [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ]; then kill -9 "${pid#/proc/}" 2>/dev/null; fi
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || say "could not unmount ${mounted[i]}"
  done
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

mount_in "$root" -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work"
mount_in "$root/proc" -t proc proc
mount_in "$root/sys" -t sysfs -o ro sysfs
mount_in "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts
rm -f "$root/dev/ptmx"
ln -s pts/ptmx "$root/dev/ptmx"
mount_in "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tmpfs
mount_in "$root/var/cache/apt/archives" --bind "$debs"
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

mkdir -p "$root/work/intro"
git -C "$src" archive HEAD | tar -x -C "$root/work/intro"
cp -r "$shared" "$root/work/shared"
chmod -R a-w "$root/work/shared"  # as CI lays it: no write bits

in_root() {  # in_root COMMAND: runs it in /work/intro in the root, in a clean environment
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    chroot "$root" /bin/bash -c "cd /work/intro && $1" </dev/null
}

say "bash tools/test.sh ($(elapsed))"
in_root "bash tools/test.sh" 2>&1 | tee "$run/test.log"
# A test skips itself when a program it needs is missing; on a machine that
# tools/test.sh has just set up, that is a missing package.
if grep -q '(Skipped)' "$run/test.log"; then
  grep '(Skipped)' "$run/test.log" >&2
  die "tests were skipped: a program they need is not installed by tools/test.sh"
fi

say "bash tools/run.sh --headless --key-at 200 ($(elapsed))"
message=$(awk -F'"' '/^\[/ { in_message = ($0 == "[message]") } in_message && /^text *=/ { print $2; exit }' \
  "$root/work/intro/data/intro.toml")
[ -n "$message" ] || die "no closing message in data/intro.toml"
shown=$(in_root "bash tools/run.sh --headless --key-at 200") || die "tools/run.sh failed (exit $?)"
printf '%s\n' "$shown"
case "$shown" in *"$message"*) ;; *) die "tools/run.sh did not print the closing message \"$message\"" ;; esac

say "passed in $(elapsed)"
