#!/bin/sh
# The 64-bit Arm build's cost per processed sample, counted and modelled on
# this machine:
# - instructions, FDIVs and loads executed inside the LV2 run function
#   (callees included, libm's among them), counted by the project's plug-in
#   for qemu-aarch64 (run_counter.c) over the fixed pass, at the defaults and
#   with every knob automated: exact for this library, like callgrind's count
#   on x86-64, and the same on any machine;
# - cycles for Cortex-A53, A55 and A72 from llvm-mca, fed the instructions
#   run executed in four steady blocks (1024 samples), in the order they ran,
#   as one straight-line block. A model, not a board: llvm-mca predicts every
#   branch and every memory access hits the first-level cache, and lets loads
#   pass stores; the A53 and A55 models are in-order pipelines. LLVM 14 has no model of
#   its own for the A72 and gives it the A57's, its close forerunner.
#   instructions.sh FIXED_PASS RUN_COUNTER [LIBRARY]
# QEMU (default "qemu-aarch64 -L /usr/aarch64-linux-gnu") runs the program.
set -eu
program=$1
counter=$2
shift 2
qemu=${QEMU:-qemu-aarch64 -L /usr/aarch64-linux-gnu}
trace_from=150
trace_calls=4
for tool in llvm-mc llvm-mca ${qemu%% *}; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is not installed (tools/install-deps.sh bench)" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

value() { sed -n "s/^$1 \([0-9][0-9]*\)$/\1/p" "$dir/counts"; }
for scene in defaults automated; do
  # shellcheck disable=SC2086 # the emulator's command is meant to split into words
  $qemu -plugin "$counter,out=$dir/counts,trace=$dir/trace,trace_from=$trace_from,trace_calls=$trace_calls" \
    "$program" "$scene" "$@" >"$dir/log"
  samples=$(sed -n 's/^\([0-9][0-9]*\) samples$/\1/p' "$dir/log")
  calls=$(value calls)
  [ -n "$samples" ] && [ -n "$calls" ] && [ "$calls" -gt 0 ] && [ "$(value traced_calls)" -eq "$trace_calls" ] ||
    { echo "no count from the qemu plug-in" >&2; exit 1; }
  awk -v n="$(value instructions)" -v d="$(value fdiv)" -v l="$(value loads)" -v s="$samples" \
    -v c="$calls" -v scene="$scene" 'BEGIN {
    printf "aarch64: %.1f instructions, %.2f fdiv, %.1f loads per sample, %s (%d in run over %d samples, %d calls)\n",
      n / s, d / s, l / s, scene, n, s, c }'
  # Samples in the traced calls: fixed_pass's blocks are all of one size.
  traced_samples=$((samples / calls * trace_calls))
  llvm-mc --disassemble -triple=aarch64 <"$dir/trace" >"$dir/trace.s"
  line="aarch64 model, $scene:"
  for cpu in cortex-a53 cortex-a55 cortex-a72; do
    # One iteration: the trace is already a thousand samples in a row.
    cycles=$(llvm-mca -mtriple=aarch64 -mcpu=$cpu -iterations=1 "$dir/trace.s" 2>/dev/null |
      sed -n 's/^Total Cycles: *\([0-9][0-9]*\)$/\1/p')
    [ -n "$cycles" ] || { echo "no cycles from llvm-mca -mcpu=$cpu" >&2; exit 1; }
    name=$(echo "$cpu" | sed 's/^cortex-a/A/')
    [ "$cpu" = cortex-a53 ] && name="Cortex-$name"
    line="$line $name $(awk -v c="$cycles" -v s="$traced_samples" 'BEGIN { printf "%.0f", c / s }')"
    [ "$cpu" = cortex-a72 ] && line="$line cycles/sample" || line="$line,"
  done
  echo "$line (llvm-mca on a dynamic trace of $traced_samples samples; a model, not a board)"
done
