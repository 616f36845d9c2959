#!/bin/sh
# Plays a generated guitar phrase through the built plug-in in lv2apply, a
# real LV2 host, at a few settings, and says where the WAV files are.
#   demo.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
out=$build/demo
mkdir -p "$out"

# The build's LV2 folder holds only this bundle, so lv2ls names its URI.
LV2_PATH=$build/lv2
export LV2_PATH
uri=$(lv2ls)

"$build/tools/make_phrase" "$out/phrase.wav" 48000 8
echo "input:   $out/phrase.wav (8 s of plucked guitar, 48 kHz)"

play() {
  name=$1
  shift
  lv2apply -i "$out/phrase.wav" -o "$out/$name.wav" "$@" "$uri"
  printf 'output:  %s (%s)\n' "$out/$name.wav" "$*"
}
play clean -c gain 3
play crunch -c gain 7 -c bass 6 -c treble 6
play lead -c gain 11 -c bright 1 -c mid 7 -c level -6
