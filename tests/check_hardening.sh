#!/bin/sh
# Checks that a built plug-in library carries the protections the build
# compiles it with, as Debian's hardening-check (devscripts) reads them, run
# with the target's readelf and objdump:
#   - read-only relocations and immediate binding;
#   - x86-64: a stack canary, and an IBT landing pad (endbr64) where hosts
#     call in, at lv2_descriptor;
#   - AArch64: a BTI landing pad at lv2_descriptor, and signed return
#     addresses (paciasp); no canary there (see CMakeLists.txt);
#   - no frame larger than a page without probes of the stack's guard page;
#   - fortified calls and stack probes, on hardening_probe.cpp compiled with
#     the library's own options.
# What hardening-check is told to pass over, and why:
#   - Fortify: the library's memcpy and memset calls copy through pointers
#     whose object the compiler cannot see, so the C library's headers leave
#     them plain; the probe shows that the options do fortify a call whose
#     object size is known.
#   - Control flow integrity: it reads only x86's marking, and the linker
#     marks a library only when every object in it is marked; the C library's
#     start files in Debian 12 (crti.o, crtn.o; on Arm crtbeginS.o too) are
#     not, so neither is the library, though its own code has the landing
#     pads, checked here instead.
#   - Stack clash: it only reports, never fails; the frames are checked here.
# usage: check_hardening.sh LIBRARY MACHINE READELF OBJDUMP COMPILER [OPTION...]
#   MACHINE: X86-64 or AArch64; COMPILER and OPTIONS: the library's compiler
#   and compile options, for the probe.
set -eu
[ $# -ge 5 ] || { sed -n 's/^# usage: //p' "$0" >&2; exit 2; }
library=$1
machine=$2
readelf=$3
objdump=$4
compiler=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "$*"; status=1; }

command -v hardening-check >/dev/null ||
  { echo "hardening-check is not installed (Debian's devscripts; tools/install-deps.sh native)"; exit 1; }
# hardening-check runs plain readelf and objdump; the build machine's objdump
# cannot disassemble another machine's code.
mkdir "$scratch/bin"
ln -s "$(command -v "$readelf")" "$scratch/bin/readelf"
ln -s "$(command -v "$objdump")" "$scratch/bin/objdump"
check() { PATH="$scratch/bin:$PATH" hardening-check "$@" 2>/dev/null; }

case "$machine" in
  X86-64) skips="--nofortify --nocfprotection" ;;
  AArch64) skips="--nofortify --nocfprotection --nostackprotector" ;;
  *) echo "unknown machine $machine"; exit 2 ;;
esac
# shellcheck disable=SC2086 # the options are meant to split into words
check $skips "$library" || fail "hardening-check finds a protection missing"

disassembly() { "$objdump" -d --no-show-raw-insn "$1" | tr '\t' ' ' | tr -s ' '; }
disassembly "$library" >"$scratch/library.s"
# The first instruction of a function: "ADDRESS: MNEMONIC OPERANDS"; a
# stripped library names it by its dynamic symbol, NAME@@Base.
first() {
  awk -v f="<$2>:" -v d="<$2@@Base>:" '$2 == f || $2 == d { getline; sub(/^ *[0-9a-f]+: */, ""); print; exit }' "$1"
}
entry=$(first "$scratch/library.s" lv2_descriptor)
[ -n "$entry" ] || fail "no lv2_descriptor in the disassembly"
case "$machine" in
  X86-64)
    [ "$entry" = endbr64 ] || fail "lv2_descriptor does not start with an IBT landing pad: $entry" ;;
  AArch64)
    case "$entry" in
      "bti c" | paciasp) ;;
      *) fail "lv2_descriptor does not start with a BTI landing pad: $entry" ;;
    esac
    grep -q ' paciasp$' "$scratch/library.s" || fail "no return address is signed (paciasp)" ;;
esac

# Frames: x86-64 "sub $0xN,%rsp", AArch64 "sub sp, sp, #N" (shifted by 12
# for a large one, or by a register); one of a page or more needs probes:
# x86-64 "orq $0x0,(%rsp)", AArch64 "str xzr, [sp...".
largest=$(awk '
  function hex(digits, i, value) {
    for (i = 1; i <= length(digits); i++) value = value * 16 + index("0123456789abcdef", substr(digits, i, 1)) - 1
    return value
  }
  # A negative immediate (sixteen digits) gives the frame back.
  / sub \$0x[0-9a-f]+,%rsp$/ { n = $0; sub(/.*\$0x/, "", n); sub(/,.*/, "", n); if (length(n) < 16) v = hex(n) }
  / sub sp, sp, #0x[0-9a-f]+$/ { n = $0; sub(/.*#0x/, "", n); v = hex(n) }
  / sub sp, sp, #0x[0-9a-f]+, lsl #12$/ { n = $0; sub(/.*#0x/, "", n); sub(/,.*/, "", n); v = hex(n) * 4096 }
  / sub sp, sp, x[0-9]+/ { v = 1e9 }
  v > largest { largest = v }
  END { printf "%d\n", largest }' "$scratch/library.s")
if [ "$largest" -ge 4096 ] && ! grep -qE ' orq \$0x0,\(%rsp\)| str xzr, \[sp' "$scratch/library.s"; then
  fail "a frame of $largest bytes without probes of the stack's guard page"
fi

"$compiler" -std=c++20 "$@" -O2 -fPIC -shared -Wl,-z,relro -Wl,-z,now -o "$scratch/probe.so" \
  "$here/hardening_probe.cpp" || { echo "the probe does not build with the library's options"; exit 1; }
probe=$(check --nocfprotection --nostackprotector "$scratch/probe.so" || true)
echo "$probe" | grep -q '^ Fortify Source functions: yes' || fail "the library's options fortify no call"
disassembly "$scratch/probe.so" >"$scratch/probe.s"
case "$machine" in
  X86-64)
    echo "$probe" | grep -q '^ Stack protected: yes' || fail "the library's options put no canary on the stack"
    echo "$probe" | grep -q '^ Stack clash protection: yes' || fail "the library's options probe no large frame" ;;
  AArch64)
    awk '/<probe_frame>:/ { inside = 1; next } /^$/ { inside = 0 } inside' "$scratch/probe.s" |
      grep -q ' str xzr, \[sp' || fail "the library's options probe no large frame" ;;
esac

[ $status -eq 0 ] && echo "$library: $machine, hardened (largest fixed frame $largest bytes; the probe fortified and probed)"
exit $status
