#!/bin/sh
# Plays a generated guitar phrase through the built plug-in in lv2apply, a
# real LV2 host, at a few settings, then a few signals of the guitar corpus
# through each factory preset, and says where the WAV files are.
#   demo.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
out=$build/demo
mkdir -p "$out"

# The build's LV2 folder holds only this bundle: lv2ls names the preamp and
# the cabinet beside it.
LV2_PATH=$build/lv2
export LV2_PATH
uri=$(lv2ls | grep -vx ".*-cabinet")

"$build/tools/make_phrase" "$out/phrase.wav" 48000 8
echo "input:   $out/phrase.wav (8 s of plucked guitar, 48 kHz)"

play() {
  name=$1
  shift
  lv2apply -i "$out/phrase.wav" -o "$out/$name.wav" "$@" "$uri"
  printf 'output:  %s (%s)\n' "$out/$name.wav" "$*"
}
play gain-3 -c gain 3
play gain-7 -c gain 7 -c bass 6 -c treble 6
play gain-11-bright -c gain 11 -c bright 1 -c mid 7 -c level -6

# Two signals of the guitar corpus (made by the build's corpus target: a
# recorded E minor ninth chord and a single-note lead with a bend, each at a
# peak of -12 dBFS) through each factory preset. lv2apply sets controls, not
# presets, so each preset's values are read from the bundle's presets.ttl,
# one line a preset: its name (the fragment of its URI), then
# "-c SYMBOL VALUE" for each control.
presets=$(awk '
  /^<[^>]*#[^>]*>$/ { name = $0; sub(/^<[^#]*#/, "", name); sub(/>$/, "", name); controls = "" }
  /lv2:symbol/ { symbol = $0; sub(/^[^"]*"/, "", symbol); sub(/".*$/, "", symbol) }
  /pset:value/ { controls = controls " -c " symbol " " $2 }
  /\] \.$/ { print name controls }
' "$LV2_PATH/fernwick.lv2/presets.ttl")
[ -n "$presets" ] || { echo "no presets read from $LV2_PATH/fernwick.lv2/presets.ttl" >&2; exit 1; }
mkdir -p "$out/corpus"
for signal in guit_em9-12 lead_bend-fluidr3-12; do
  echo "$presets" | while read -r name controls; do
    # shellcheck disable=SC2086 # the controls are meant to split into words
    lv2apply -i "$build/corpus/$signal.wav" -o "$out/corpus/$signal-$name.wav" $controls "$uri"
  done
  printf 'corpus:  %s -> %s (one per preset)\n' "$build/corpus/$signal.wav" "$out/corpus/$signal-*.wav"
done

# The preamp into the cabinet, as a guitarist plays them: each signal's
# renders of two presets through two of the built-in cabinets, where the
# build has the cabinet.
if [ -x "$build/tools/cabinet_file" ]; then
  for signal in guit_em9-12 lead_bend-fluidr3-12; do
    for chain in clean:0 light-crunch:2; do
      preset=${chain%%:*}
      cabinet=${chain#*:}
      "$build/tools/cabinet_file" "$out/corpus/$signal-$preset.wav" "$out/corpus/$signal-$preset-cabinet-$cabinet.wav" \
        "$cabinet"
    done
  done
  printf 'chain:   %s (preamp preset, then cabinet 0 open-back 1x12 or 2 closed 4x12)\n' \
    "$out/corpus/*-cabinet-*.wav"
fi
