#!/bin/sh
# The counting plug-in on the fixed pass under qemu-aarch64: it finds run,
# sees one call per block of 256 samples, counts instructions, FDIVs and
# loads inside it (the triode stages divide on every sample), and its trace
# of a call holds as many words as it counted there, and nothing else.
#   check_run_counter.sh RUN_COUNTER FIXED_PASS EMULATOR...
set -eu
counter=$1
program=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$@" -plugin "$counter,out=$dir/counts,trace=$dir/trace,trace_from=100,trace_calls=2" \
  "$program" defaults >"$dir/log"
cat "$dir/counts"
value() { sed -n "s/^$1 \([0-9][0-9]*\)$/\1/p" "$dir/counts"; }
samples=$(sed -n 's/^\([0-9][0-9]*\) samples$/\1/p' "$dir/log")
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "$samples" ] || fail "fixed_pass printed no sample count"
grep -q '^run_entry 0x[1-9a-f]' "$dir/counts" || fail "run's address was not announced"
[ "$(value calls)" -eq $((samples / 256)) ] || fail "$(value calls) calls of run for $samples samples"
instructions=$(value instructions)
[ "$instructions" -gt "$samples" ] || fail "$instructions instructions for $samples samples"
[ "$(value fdiv)" -gt 0 ] || fail "no FDIV counted"
[ "$(value loads)" -gt 0 ] && [ "$(value loads)" -lt "$instructions" ] || fail "$(value loads) loads"
[ "$(value traced_calls)" -eq 2 ] || fail "$(value traced_calls) calls traced, not 2"
lines=$(wc -l <"$dir/trace")
[ "$lines" -eq "$(value traced_instructions)" ] || fail "$lines words in the trace, $(value traced_instructions) counted"
[ "$lines" -gt 0 ] && [ "$lines" -lt "$instructions" ] || fail "$lines words traced of $instructions"
grep -qv '^0x[0-9a-f][0-9a-f] 0x[0-9a-f][0-9a-f] 0x[0-9a-f][0-9a-f] 0x[0-9a-f][0-9a-f]$' "$dir/trace" &&
  fail "a line of the trace is not an instruction word"
# The last traced word is run's return to fixed_pass.
[ "$(tail -n 1 "$dir/trace")" = "0xc0 0x03 0x5f 0xd6" ] || fail "the trace does not end with ret"
echo "run counter: $instructions instructions in run, $(value calls) calls"
