#!/bin/sh
# Installs the Debian packages a job needs, when they are missing.
#   install-deps.sh demo      build the plug-in and the guitar corpus, play the demo through lv2apply
#   install-deps.sh native    also build and run the x86-64 tests, with the LV2 hosts and JACK
#   install-deps.sh arm       build for 64-bit Arm and run its tests under qemu-aarch64
#   install-deps.sh sanitize  the tests under the sanitizers
#   install-deps.sh fuzz      the fuzz target (clang and its libFuzzer)
#   install-deps.sh dist      build for both targets and check the release tarballs
#   install-deps.sh deb       build the Debian packages for amd64 and arm64 and check them
#   install-deps.sh fresh     run the README's commands in a fresh Debian root
#   install-deps.sh modgui    draw the pedals' pictures and render them in headless Chromium
#   install-deps.sh format    check the code's layout with clang-format
#   install-deps.sh check     everything make check runs
#   install-deps.sh plots     draw the plots of docs/plots.md
#   install-deps.sh bench     also time the plug-in and count its instructions, on x86-64
#                             and for 64-bit Arm under qemu-aarch64, modelled by llvm-mca,
#                             and time the cabinet against Debian's convolvers
set -eu

# The plug-in itself needs only the compiler, CMake and lv2-dev. The guitar
# corpus that the demo plays and the presets are measured on is made of riffs
# written in Python, played by fluidsynth on three General MIDI soundfonts
# and by timidity on the freepats patches, and of CC0 recordings of a
# guitar. The demo's phrase and the corpus are written with libsndfile and
# played through lv2apply; libsndfile is wanted by nothing else but the host
# tests that read or write WAV files.
build="make cmake g++ pkg-config lv2-dev"
corpus="python3 fluidsynth fluid-soundfont-gm timgm6mb-soundfont musescore-general-soundfont-small
  timidity freepats sonic-pi-samples"
# The cabinet beside the preamp convolves with FFTW3, reads impulse files
# with libsndfile and brings them to the host's rate with libsamplerate; the
# 64-bit Arm build needs the same -dev packages for arm64 (Debian multiarch).
cabinet="libfftw3-dev libsndfile1-dev libsamplerate0-dev"
cabinet_arm="libfftw3-dev:arm64 libsndfile1-dev:arm64 libsamplerate0-dev:arm64"
demo="$build lilv-utils libsndfile1-dev $cabinet $corpus"
tests="make cmake g++ pkg-config lv2-dev libgtest-dev binutils $cabinet"
# Each build's tests read the library's protections with hardening-check.
# The desktop interface is drawn with cairo on Xlib, and tested in jalv on
# Xvfb: xdotool drives the mouse, xwd takes the screenshots, valgrind counts
# what a hundred opens leave behind. ngspice solves the circuit that the
# circuit tests write from the plug-in's component values.
ui="libx11-dev libcairo2-dev xvfb xauth xdotool x11-apps valgrind fonts-dejavu-core"
native="$demo $tests git ngspice serdi sordi liblilv-dev lv2file jackd2 jalv libjack-jackd2-dev qemu-user musl-tools
  libbenchmark-dev libebur128-dev devscripts $ui"
arm="$tests g++-aarch64-linux-gnu qemu-user devscripts $cabinet_arm"
sanitize="$tests"
fuzz="$tests clang libclang-rt-14-dev"
dist="$build lilv-utils binutils serdi g++-aarch64-linux-gnu libx11-dev libcairo2-dev $cabinet $cabinet_arm"
deb="$tests git build-essential lilv-utils serdi g++-aarch64-linux-gnu debhelper dpkg-dev
  crossbuild-essential-arm64 lintian libx11-dev libcairo2-dev $cabinet_arm"
fresh="make git debootstrap debian-archive-keyring lilv-utils"
# The pedals that pedalboard web interfaces draw, the preamp's and the
# cabinet's (so the cabinet is built): their SVG pictures made PNGs by
# rsvg-convert, their templates filled by pystache, shown by headless Chromium.
modgui="$build $cabinet python3 serdi librsvg2-bin python3-pystache python3-selenium chromium chromium-driver
  fonts-dejavu-core"
format="make git clang-format"
check="$native $arm $fuzz $dist $deb $fresh $modgui $format"
plots="$build python3-matplotlib"
# The Arm figures: the cross build run under qemu-aarch64 with the project's
# counting plug-in, and LLVM's llvm-mc and llvm-mca for the pipeline models.
# The cabinet is timed against Debian's convolvers for guitar cabinets,
# loaded through lilv: the LSP impulse-response plug-ins and guitarix's
# cabinet; ir.lv2 is installed to show what it plays, since a host without
# its interface cannot give it a file.
bench="$native $arm valgrind llvm liblilv-dev lsp-plugins-lv2 ir.lv2 guitarix-lv2"

case "${1:-}" in
  demo) wanted=$demo ;;
  native) wanted=$native ;;
  arm) wanted=$arm ;;
  sanitize) wanted=$sanitize ;;
  fuzz) wanted=$fuzz ;;
  dist) wanted=$dist ;;
  deb) wanted=$deb ;;
  fresh) wanted=$fresh ;;
  modgui) wanted=$modgui ;;
  format) wanted=$format ;;
  check) wanted=$check ;;
  plots) wanted=$plots ;;
  bench) wanted=$bench ;;
  *) echo "usage: $0 demo|native|arm|sanitize|fuzz|dist|deb|fresh|modgui|format|check|plots|bench" >&2; exit 2 ;;
esac

# Each package once, in the order first named.
wanted=$(printf '%s\n' $wanted | awk '!seen[$0]++')

# Packages of another architecture need it known to dpkg first.
foreign=$(printf '%s\n' $wanted | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u)

missing=""
for package in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *"ok installed") ;;
    *) missing="$missing $package" ;;
  esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "missing Debian packages:$missing; install them as root" >&2
  exit 1
fi
echo "installing:$missing"
for architecture in $foreign; do
  if ! dpkg --print-foreign-architectures | grep -qx "$architecture" &&
    [ "$architecture" != "$(dpkg --print-architecture)" ]; then
    $as_root dpkg --add-architecture "$architecture"
  fi
done
$as_root apt-get update -q
# shellcheck disable=SC2086 # the package list is meant to split into words
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
