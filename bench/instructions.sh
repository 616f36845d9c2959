#!/bin/sh
# Instructions per processed sample at the default settings (and, second, with
# every knob automated), counted by callgrind inside the LV2 run function only:
# the same figure for the same library on any machine, however busy, so that
# two builds compare without noise.
#   instructions.sh FIXED_PASS_PROGRAM [LIBRARY]
set -eu
program=$1
shift
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
out=$(mktemp)
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
for scene in defaults automated; do
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*::run(void*, unsigned int)' \
    --callgrind-out-file="$out" "$program" "$scene" "$@" >"$log" 2>/dev/null
  samples=$(sed -n 's/^\([0-9][0-9]*\) samples$/\1/p' "$log")
  count=$(sed -n 's/^summary: *\([0-9][0-9]*\).*/\1/p; s/^totals: *\([0-9][0-9]*\).*/\1/p' "$out" | head -1)
  [ -n "$samples" ] && [ -n "$count" ] || { echo "no count from callgrind" >&2; exit 1; }
  awk -v n="$count" -v s="$samples" -v scene="$scene" 'BEGIN {
    printf "%.1f instructions per sample, %s (%d in run over %d samples, 48000 Hz, block 256)\n", n / s, scene, n, s }'
done
