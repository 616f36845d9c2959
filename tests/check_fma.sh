#!/bin/sh
# Checks that the plug-in's block loop multiplies and adds with the
# processor's fused multiply-add instructions where it has them, and calls
# no fmaf routine anywhere:
#   x86-64: the loop exists in each form of the chain (paired and scalar)
#           twice, one copy with FMA instructions, and one for every x86-64
#           processor with no VEX-encoded (AVX or FMA) instruction at all,
#           none calling fmaf;
#   AArch64: both forms' copies use fmadd and friends and call no fmaf.
# usage: check_fma.sh LIBRARY MACHINE OBJDUMP   (MACHINE: X86-64 or AArch64)
set -eu
library=$1
machine=$2
objdump=$3

# Per copy of processRange: its FMA instructions, its fmaf calls and, on
# x86-64, its VEX-encoded instructions.
counts=$("$objdump" -d -C --no-show-raw-insn "$library" | awk '
  /^[0-9a-f]+ <.*>:$/ {
    copy = ""
    if ($0 ~ /fernwick::processRangePaired\(/) copy = "paired"
    else if ($0 ~ /fernwick::processRangeScalar\(/) copy = "scalar"
    else if ($0 ~ /fernwick::processRangeWithFma\(/) copy = "fma"
    else if ($0 ~ /fernwick::processRangeWithoutFma\(/) copy = "default"
    else if ($0 ~ /fernwick::processRangeScalarWithFma\(/) copy = "scalar-fma"
    else if ($0 ~ /fernwick::processRangeScalarWithoutFma\(/) copy = "scalar-default"
    if (copy != "") seen[copy] = 1
    next
  }
  copy == "" { next }
  $2 ~ /^(v?f(n?)m(add|sub)[0-9a-z]*)$/ { fused[copy]++ }
  /<fmaf@plt>/ { calls[copy]++ }
  $2 ~ /^v/ { vex[copy]++ }
  END {
    for (c in seen) printf "%s %d %d %d\n", c, fused[c] + 0, calls[c] + 0, vex[c] + 0
  }')

status=0
line() { echo "$counts" | awk -v c="$1" '$1 == c'; }
case "$machine" in
  X86-64)
    for copy in fma scalar-fma; do
      set -- $(line $copy)
      if [ $# -ne 4 ] || [ "$2" -eq 0 ] || [ "$3" -ne 0 ]; then
        echo "no $copy copy of the block loop, or one without FMA instructions or calling fmaf: ${*:-none}"; status=1
      fi
    done
    for copy in default scalar-default; do
      set -- $(line $copy)
      if [ $# -ne 4 ] || [ "$3" -ne 0 ] || [ "$4" -ne 0 ]; then
        echo "no $copy copy of the block loop for every x86-64 processor, or one with VEX instructions or calling fmaf: ${*:-none}"; status=1
      fi
    done
    ;;
  AArch64)
    for copy in paired scalar; do
      set -- $(line $copy)
      if [ $# -ne 4 ] || [ "$2" -eq 0 ] || [ "$3" -ne 0 ]; then
        echo "the $copy copy of the block loop has no fused multiply-add, or calls fmaf: ${*:-none}"; status=1
      fi
    done
    ;;
  *) echo "unknown machine $machine"; exit 2 ;;
esac
[ $status -eq 0 ] && echo "$library: block loop copies (copy fused fmaf-calls vex):" && echo "$counts"
exit $status
