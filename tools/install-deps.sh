#!/bin/sh
# Installs the Debian packages a job needs, when they are missing.
#   install-deps.sh demo    build the plug-in and play the demo through lv2apply
#   install-deps.sh check   also build for 64-bit Arm and run every test
#   install-deps.sh dist    build for both targets and check the release tarballs
#   install-deps.sh plots   draw the README's plots
#   install-deps.sh bench   also time the plug-in and count its instructions
set -eu

demo="make cmake g++ pkg-config lv2-dev lilv-utils libsndfile1-dev"
check="$demo libgtest-dev binutils serdi sordi liblilv-dev jackd2 jalv libjack-jackd2-dev
  g++-aarch64-linux-gnu qemu-user clang libclang-rt-14-dev libbenchmark-dev"
dist="$demo binutils serdi g++-aarch64-linux-gnu"
plots="$demo python3-matplotlib"
bench="$check valgrind"

case "${1:-}" in
  demo) wanted=$demo ;;
  check) wanted=$check ;;
  dist) wanted=$dist ;;
  plots) wanted=$plots ;;
  bench) wanted=$bench ;;
  *) echo "usage: $0 demo|check|dist|plots|bench" >&2; exit 2 ;;
esac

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
$as_root apt-get update -q
# shellcheck disable=SC2086 # the package list is meant to split into words
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
