#!/usr/bin/env bash
# The Debian package as Debian's own checker sees it (no error, no warning, pedantic tags too),
# and each manual page rendered by man. Skipped (77) where lintian is not installed.
set -euo pipefail
build="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "package checks: $*" >&2; exit 1; }

for page in korvane-viewer korvane-probe korvane-repair korvane-export; do
  gz="$build/doc/man/$page.1.gz"
  [ -s "$gz" ] || fail "no manual page $gz"
  text="$(MANWIDTH=80 man -l "$gz" 2>"$work/man.err")" || { cat "$work/man.err" >&2; fail "man -l $page"; }
  ! grep -q . "$work/man.err" || { cat "$work/man.err" >&2; fail "man warns on $page"; }
  grep -q "^NAME" <<<"$text" || fail "$page: no NAME section"
  grep -q "^SYNOPSIS" <<<"$text" || fail "$page: no SYNOPSIS section"
done

command -v lintian >/dev/null || { echo "package checks: lintian not installed"; exit 77; }
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null) ||
  fail "cpack failed"
deb="$(ls "$work"/package/korvane-viewer_*.deb)"
# Root is only a warning of lintian's own about how it was started, not about the package.
lintian --pedantic --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" || true
if grep -E '^(E|W|P): ' "$work/lintian.txt"; then fail "lintian reports the lines above"; fi
grep -v 'running with root privileges' "$work/lintian.err" >&2 && fail "lintian could not run" || true
echo "package checks: manual pages render, lintian reports nothing"
