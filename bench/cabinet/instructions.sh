#!/bin/sh
# The cabinet's instructions per sample inside the LV2 run function (callees
# included, FFTW's among them) over the fixed pass (cabinet_pass.cpp): the
# benchmarks' 200 ms impulse file at 48000 Hz, blocks of 64 and 256, the
# host's nominal block length told and not. Exact for the library built, on
# any machine, however busy.
#   instructions.sh x86-64 CABINET_PASS [LIBRARY]                 counted by callgrind
#   instructions.sh aarch64 CABINET_PASS RUN_COUNTER [LIBRARY]    counted under qemu-aarch64 by
#                                                                 bench/arm/run_counter.c
# QEMU (default "qemu-aarch64 -L /usr/aarch64-linux-gnu") runs the Arm pass.
set -eu
target=$1
program=$2
shift 2
case "$target" in
  x86-64)
    command -v valgrind >/dev/null || { echo "valgrind is not installed (tools/install-deps.sh bench)" >&2; exit 1; } ;;
  aarch64)
    counter=$1
    shift
    qemu=${QEMU:-qemu-aarch64 -L /usr/aarch64-linux-gnu}
    command -v "${qemu%% *}" >/dev/null ||
      { echo "${qemu%% *} is not installed (tools/install-deps.sh bench)" >&2; exit 1; } ;;
  *)
    echo "usage: $0 x86-64 CABINET_PASS [LIBRARY] | aarch64 CABINET_PASS RUN_COUNTER [LIBRARY]" >&2
    exit 2 ;;
esac
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

for block in 64 256; do
  for told in nominal unsaid; do
    if [ "$target" = x86-64 ]; then
      # The pass zeroes callgrind's counts where its counted window starts.
      valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*::run(void*, unsigned int)' \
        --callgrind-out-file="$dir/out" "$program" "$block" "$told" "$@" >"$dir/log" 2>/dev/null
      count=$(sed -n 's/^summary: *\([0-9][0-9]*\).*/\1/p; s/^totals: *\([0-9][0-9]*\).*/\1/p' "$dir/out" | head -1)
      grep -qx 'callgrind zeroed as the window began' "$dir/log" ||
        { echo "$program was built without valgrind's header: it cannot count its window alone" >&2; exit 1; }
      calls=""
    else
      # shellcheck disable=SC2086 # the emulator's command is meant to split into words
      $qemu -plugin "$counter,out=$dir/counts" "$program" "$block" "$told" "$@" >"$dir/log"
      count=$(sed -n 's/^instructions \([0-9][0-9]*\)$/\1/p' "$dir/counts")
      calls=$(sed -n 's/^calls \([0-9][0-9]*\)$/\1/p' "$dir/counts")
    fi
    samples=$(sed -n 's/^\([0-9][0-9]*\) samples$/\1/p' "$dir/log")
    [ -n "$samples" ] && [ -n "$count" ] || { echo "no count for block $block ($told)" >&2; exit 1; }
    # Under qemu every counted call must be one of the window's blocks.
    [ -z "$calls" ] || [ "$calls" -eq $((samples / block)) ] ||
      { echo "$calls calls of run for $samples samples in blocks of $block" >&2; exit 1; }
    [ "$told" = nominal ] && how="nominal block given" || how="no nominal block"
    awk -v n="$count" -v s="$samples" -v t="$target" -v b="$block" -v h="$how" 'BEGIN {
      printf "%s: %.1f instructions per sample, cabinet, block %d, %s (%d in run over %d samples, 200 ms impulse, 48000 Hz)\n",
        t, n / s, b, h, n, s }'
  done
done
