#!/bin/sh
# Writes a copy of a built plug-in library stripped as a release carries it:
# exactly as Debian's dh_strip strips the package's library, so that the
# release tarball and the package hold the same bytes.
#   strip-release.sh LIBRARY OUTPUT [STRIP]
# STRIP is the target's strip program (the build passes CMake's); without it,
# the GNU strip named for the library's machine, else plain strip.
set -eu
library=$1
output=$2
strip=${3:-}

if [ -z "$strip" ]; then
  case "$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')" in
    AArch64) strip=aarch64-linux-gnu-strip ;;
    *X86-64) strip=x86_64-linux-gnu-strip ;;
  esac
  command -v "$strip" >/dev/null 2>&1 || strip="strip"
fi
"$strip" --remove-section=.comment --remove-section=.note --strip-unneeded -o "$output" "$library"
