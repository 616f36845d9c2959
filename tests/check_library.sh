#!/bin/sh
# Checks a built plug-in library as a pedalboard system would load it:
#   - an ELF shared object for the expected machine;
#   - lv2_descriptor is the only symbol it defines for others;
#   - it needs only the C and the maths library (no C++ runtime, no libgcc_s).
# usage: check_library.sh LIBRARY MACHINE   (MACHINE: X86-64 or AArch64)
set -eu
library=$1
machine=$2
status=0

header=$(readelf -h "$library")
echo "$header" | grep -q 'Type: *DYN' || { echo "not a shared object: $library"; status=1; }
case "$machine" in
  X86-64)  pattern='Machine: *Advanced Micro Devices X86-64' ;;
  AArch64) pattern='Machine: *AArch64' ;;
  *) echo "unknown machine $machine"; exit 2 ;;
esac
echo "$header" | grep -q "$pattern" || { echo "not built for $machine:"; echo "$header" | grep Machine; status=1; }
echo "$header" | grep -q 'Class: *ELF64' || { echo "not a 64-bit ELF"; status=1; }

# Defined dynamic symbols: columns Num Value Size Type Bind Vis Ndx Name.
exported=$(readelf --dyn-syms -W "$library" |
  awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $8 != "" { print $8 }' |
  sed 's/@.*//' | sort -u)
if [ "$exported" != "lv2_descriptor" ]; then
  echo "exports other than lv2_descriptor:"; echo "$exported"; status=1
fi

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
for lib in $needed; do
  case "$lib" in
    libc.so.6|libm.so.6) ;;
    *) echo "needs $lib"; status=1 ;;
  esac
done

[ $status -eq 0 ] && echo "$library: $machine, exports lv2_descriptor only, needs: $(echo $needed)"
exit $status
