#!/bin/sh
# Loads and runs the plug-in library on musl and compares its output with the
# same host on glibc, bit for bit. musl's loader refuses what glibc's accepts
# (GNU indirect functions, for one), and musl brings its own maths library:
# the library must load there and sound the same.
#
#   x86-64: the host built with gcc and with musl-gcc, both run natively;
#           with QEMU given, the musl host again on an emulated processor
#           without FMA, so that the other copy of the block loop is held to
#           the same bits.
#   AArch64: the host built with the cross compiler against glibc and against
#           a musl for arm64, both run under qemu-aarch64. Debian's musl and
#           musl-dev for arm64 are unpacked into SYSROOT, fetched with apt-get
#           into a state of their own (the machine's package architectures are
#           left alone) the first time and kept there.
#
# usage: check_musl.sh X86-64 LIBRARY HOST_SOURCE LV2_INCLUDE WORKDIR CC MUSL_GCC [QEMU_X86_64]
#        check_musl.sh AArch64 LIBRARY HOST_SOURCE LV2_INCLUDE WORKDIR CC QEMU_AARCH64 GLIBC_ROOT SYSROOT
set -eu
machine=$1
library=$2
source=$3
lv2_include=$4
work=$5
cc=$6
shift 6
mkdir -p "$work"

# Builds the host as OUTPUT with the compiler command that follows, with the
# same flags for both C libraries.
build_host() {
  output=$1
  shift
  "$@" -std=c11 -O2 -ffp-contract=off -Wall -Wextra -Werror -I"$lv2_include" "$source" -o "$output" -ldl
}

# The interpreter a dynamic program asks for.
interpreter() { readelf -l "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p'; }

expect_interpreter() {
  found=$(interpreter "$1")
  [ "$found" = "$2" ] || { echo "$1 asks for the loader '$found', not $2"; exit 1; }
}

# Holds a host's output to the glibc host's.
status=0
compare() {
  if cmp -s "$work/glibc.raw" "$1"; then
    echo "same bits: $2"
  else
    # The runs follow one another, 43200 samples each, settings by block
    # sizes in the order of musl_host.c.
    byte=$(cmp "$work/glibc.raw" "$1" 2>&1 | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
    if [ -n "$byte" ]; then
      sample=$(((byte - 1) / 4))
      echo "different output: $2, from sample $((sample % 43200)) of run $((sample / 43200 + 1))" \
        "(setting $((sample / 43200 / 4 + 1)), block size $((sample / 43200 % 4 + 1)), counted as in musl_host.c)"
    else
      echo "different output: $2"; cmp "$work/glibc.raw" "$1" || true
    fi
    status=1
  fi
}

fetch_musl_arm64() {
  sysroot=$1
  staging=$sysroot.staging.$$
  rm -rf "$staging"
  mkdir -p "$staging/apt/lists/partial" "$staging/apt/cache/archives/partial" "$staging/debs"
  : >"$staging/apt/status"
  # The machine's sources and settings, with arm64 as the only architecture
  # and lists, cache and package status of its own.
  set -- -o APT::Architecture=arm64 -o APT::Architectures::=arm64 \
    -o Dir::State::Lists="$staging/apt/lists" -o Dir::State::status="$staging/apt/status" \
    -o Dir::Cache="$staging/apt/cache" -o APT::Sandbox::User=root
  apt-get "$@" -qq update >"$staging/apt/update.log" 2>&1 ||
    { cat "$staging/apt/update.log"; echo "apt-get update for arm64 failed"; exit 1; }
  (cd "$staging/debs" && apt-get "$@" -qq download musl:arm64 musl-dev:arm64) ||
    { echo "could not download musl and musl-dev for arm64"; exit 1; }
  for deb in "$staging"/debs/*.deb; do
    dpkg-deb -x "$deb" "$staging/root"
  done
  # musl-gcc's specs, with the sysroot's folders for Debian's absolute ones;
  # the loader path stays the one the program will ask qemu-aarch64 for.
  # libc.so is in lib/, beside the loader, and is searched first: Debian's
  # /lib is /usr/lib, and in usr/lib the linker would find libc.a alone.
  triplet=aarch64-linux-musl
  sed -e "s|/usr/include/$triplet|$sysroot/usr/include/$triplet|g" \
      -e "s|^-L/usr/lib/$triplet |-L$sysroot/lib/$triplet &|" \
      -e "s|/usr/lib/$triplet|$sysroot/usr/lib/$triplet|g" \
      "$staging/root/usr/lib/$triplet/musl-gcc.specs" >"$staging/root/musl-gcc.specs"
  rm -rf "$sysroot"
  mv "$staging/root" "$sysroot"
  rm -rf "$staging"
}

case "$machine" in
  X86-64)
    musl_gcc=$1
    qemu=${2:-}
    build_host "$work/host-glibc" "$cc"
    build_host "$work/host-musl" "$musl_gcc"
    expect_interpreter "$work/host-musl" /lib/ld-musl-x86_64.so.1
    "$work/host-glibc" "$library" "$work/glibc.raw"
    "$work/host-musl" "$library" "$work/musl.raw"
    compare "$work/musl.raw" "musl and glibc"
    if [ -n "$qemu" ]; then
      "$qemu" -cpu Nehalem "$work/host-musl" "$library" "$work/musl-nehalem.raw"
      compare "$work/musl-nehalem.raw" "musl on a processor without FMA and glibc"
    fi
    ;;
  AArch64)
    qemu=$1
    glibc_root=$2
    sysroot=$3
    if [ ! -e "$sysroot/lib/ld-musl-aarch64.so.1" ] || [ ! -f "$sysroot/musl-gcc.specs" ]; then
      fetch_musl_arm64 "$sysroot"
    fi
    build_host "$work/host-glibc" "$cc"
    build_host "$work/host-musl" "$cc" -specs "$sysroot/musl-gcc.specs"
    expect_interpreter "$work/host-musl" /lib/ld-musl-aarch64.so.1
    "$qemu" -L "$glibc_root" "$work/host-glibc" "$library" "$work/glibc.raw"
    "$qemu" -L "$sysroot" "$work/host-musl" "$library" "$work/musl.raw"
    compare "$work/musl.raw" "musl and glibc"
    ;;
  *) echo "unknown machine $machine"; exit 2 ;;
esac
exit $status
