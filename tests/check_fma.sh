#!/bin/sh
# Checks that the block loop multiplies and adds with the processor's fused
# multiply-add instructions where it has them, and calls no fmaf routine
# anywhere, and that a file holds exactly the copies of the loop it should:
#   x86-64: each form of the chain twice, one copy with FMA instructions
#           (fma, scalar-fma), and one for every x86-64 processor with no
#           VEX-encoded (AVX or FMA) instruction at all (default,
#           scalar-default), none calling fmaf; the library holds the scalar
#           form's, the tests' library the paired form's;
#   AArch64: both forms' copies (paired, scalar) use fmadd and friends and
#           call no fmaf.
# usage: check_fma.sh FILE MACHINE OBJDUMP COPY...   (MACHINE: X86-64 or AArch64)
set -eu
library=$1
machine=$2
objdump=$3
shift 3
expected=" $* "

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
for copy in $(echo "$counts" | awk '{print $1}'); do
  case "$expected" in
    *" $copy "*) ;;
    *) echo "a $copy copy of the block loop that $library should not hold"; status=1 ;;
  esac
done
for copy in "$@"; do
  set -- $(line "$copy")
  if [ $# -ne 4 ]; then
    echo "no $copy copy of the block loop in $library"; status=1; continue
  fi
  case "$machine:$copy" in
    X86-64:fma | X86-64:scalar-fma | AArch64:*)
      if [ "$2" -eq 0 ] || [ "$3" -ne 0 ]; then
        echo "the $copy copy of the block loop has no fused multiply-add, or calls fmaf: $*"; status=1
      fi ;;
    X86-64:default | X86-64:scalar-default)
      if [ "$3" -ne 0 ] || [ "$4" -ne 0 ]; then
        echo "the $copy copy of the block loop, for every x86-64 processor, has VEX instructions or calls fmaf: $*"; status=1
      fi ;;
    *) echo "unknown machine or copy $machine:$copy"; exit 2 ;;
  esac
done
[ $status -eq 0 ] && echo "$library: block loop copies (copy fused fmaf-calls vex):" && echo "$counts"
exit $status
