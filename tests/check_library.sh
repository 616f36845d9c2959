#!/bin/sh
# Checks a built plug-in library as a pedalboard system would load it:
#   - an ELF shared object for the expected machine;
#   - lv2_descriptor is the only symbol it defines for others;
#   - it needs only the C and the maths library (no C++ runtime, no libgcc_s)
#     and asks them for no symbol version newer than GLIBC_2.17, so that it
#     loads on the older C libraries of pedalboard systems;
#   - it refers to nothing that the C++ runtime or the unwinder would provide;
#   - it has no GNU indirect function (IRELATIVE relocation), which musl's
#     loader refuses: the library would not load there at all.
# The desktop interface's library (KIND ui) is held to the same, except that
# it exports lv2ui_descriptor, needs Xlib and cairo besides, and takes the C
# library's versions of the machine it was built on: it goes where Debian's
# Xlib and cairo are, not to the pedalboards. The cabinet's library (KIND
# cabinet) exports lv2_descriptor alone too, and needs Debian's FFTW3,
# libsndfile, libsamplerate and the C++ runtime besides, at whatever
# versions of theirs it was built against, with the C library's of the build
# machine: it goes where those libraries are.
# usage: check_library.sh LIBRARY MACHINE [KIND]   (MACHINE: X86-64 or AArch64; KIND: plugin, ui or cabinet)
set -eu
library=$1
machine=$2
kind=${3:-plugin}
case "$kind" in
  plugin) descriptor=lv2_descriptor; allowed="libc.so.6 libm.so.6" ;;
  ui) descriptor=lv2ui_descriptor; allowed="libc.so.6 libm.so.6 libX11.so.6 libcairo.so.2" ;;
  cabinet) descriptor=lv2_descriptor
    allowed="libc.so.6 libm.so.6 libfftw3f.so.3 libfftw3f_threads.so.3 libfftw3.so.3 libfftw3_threads.so.3"
    allowed="$allowed libsndfile.so.1 libsamplerate.so.0 libstdc++.so.6 libgcc_s.so.1" ;;
  *) echo "unknown kind $kind"; exit 2 ;;
esac
status=0
oldest_glibc=2.17

header=$(readelf -h "$library")
echo "$header" | grep -q 'Type: *DYN' || { echo "not a shared object: $library"; status=1; }
case "$machine" in
  X86-64)  pattern='Machine: *Advanced Micro Devices X86-64' ;;
  AArch64) pattern='Machine: *AArch64' ;;
  *) echo "unknown machine $machine"; exit 2 ;;
esac
echo "$header" | grep -q "$pattern" || { echo "not built for $machine:"; echo "$header" | grep Machine; status=1; }
echo "$header" | grep -q 'Class: *ELF64' || { echo "not a 64-bit ELF"; status=1; }

# Dynamic symbols: columns Num Value Size Type Bind Vis Ndx Name.
symbols=$(readelf --dyn-syms -W "$library" | awk '$1 ~ /^[0-9]+:$/ && $8 != ""')
exported=$(echo "$symbols" |
  awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { print $8 }' | sed 's/@.*//' | sort -u)
if [ "$exported" != "$descriptor" ]; then
  echo "exports other than $descriptor:"; echo "$exported"; status=1
fi

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
for lib in $needed; do
  case " $allowed " in
    *" $lib "*) ;;
    *) echo "needs $lib"; status=1 ;;
  esac
done

# The versions it needs: "File: LIBRARY" opens each library's list of
# "Name: VERSION" lines.
versions=$(readelf -V -W "$library" | awk '
  /^Version needs section/ { inside = 1; next }
  /^Version (symbols|definition) section/ { inside = 0 }
  inside && /File:/ { file = $0; sub(/.*File: */, "", file); sub(/ .*/, "", file) }
  inside && /Name:/ { name = $0; sub(/.*Name: */, "", name); sub(/ .*/, "", name); print file, name }')
[ -n "$versions" ] || { echo "no symbol versions found"; status=1; }
newest=""
for entry in $(echo "$versions" | tr ' ' '='); do
  file=${entry%%=*}
  version=${entry#*=}
  case "$file=$version" in
    libc.so.6=GLIBC_[0-9]* | libm.so.6=GLIBC_[0-9]*)
      number=${version#GLIBC_}
      if [ "$kind" = plugin ] && [ "$(printf '%s\n%s\n' "$number" "$oldest_glibc" | sort -V | tail -n 1)" != "$oldest_glibc" ]; then
        echo "needs $version of $file, newer than GLIBC_$oldest_glibc, for:"
        echo "$symbols" | awk -v v="@$version" '$7 == "UND" && index($8, v) { print "  " $8 }'
        status=1
      fi
      newest=$(printf '%s\n%s\n' "$newest" "$number" | sed '/^$/d' | sort -V | tail -n 1) ;;
    *) [ "$kind" = cabinet ] || { echo "needs version $version of $file"; status=1; } ;;
  esac
done

# Undefined symbols of the C++ runtime or the unwinder (__cxa_finalize is the
# C library's own).
runtime=$(echo "$symbols" | awk '$7 == "UND" { print $8 }' | sed 's/@.*//' |
  grep -E '^(_Z|__cxa_|__gxx_|__cxx|_Unwind_)' | grep -v '^__cxa_finalize$' || true)
if [ -n "$runtime" ] && [ "$kind" != cabinet ]; then
  echo "refers to the C++ runtime:"; echo "$runtime"; status=1
fi

# Relocations: columns Offset Info Type ...; IRELATIVE is
# R_X86_64_IRELATIVE or R_AARCH64_IRELATIVE.
irelative=$(readelf -r -W "$library" | awk '$3 ~ /IRELATIVE$/')
if [ -n "$irelative" ]; then
  echo "has GNU indirect functions (IRELATIVE relocations), which musl's loader cannot resolve:"
  echo "$irelative"; status=1
fi

[ $status -eq 0 ] &&
  echo "$library: $machine, exports $descriptor only, needs: $(echo $needed), newest version GLIBC_$newest, no indirect functions"
exit $status
