#!/bin/bash
# Installs BUILD_DIR into a temporary prefix and runs what was installed:
# both programs, both man pages (section 6), the completions, introkit.md and the desktop entry.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/intro" --version | grep -q '^intro '
"$prefix/bin/introkit" --version | grep -q '^introkit '
"$prefix/bin/intro" --headless --key-at 100 | grep -q .
for page in intro introkit; do
  MANPAGER=cat MANWIDTH=80 man -M "$prefix/share/man" 6 "$page" 2>/dev/null | grep -q "^NAME" \
    || { echo "man -M $prefix/share/man 6 $page shows no page"; exit 1; }
done
for program in intro introkit; do
  bash -c "source '$prefix/share/bash-completion/completions/$program' && complete -p $program" >/dev/null
done
test -f "$prefix/share/doc/intro/introkit.md"
grep -q '^Exec=intro$' "$prefix/share/applications/intro.desktop"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$prefix/share/applications/intro.desktop"; fi
echo "installed and ran from $prefix"
