#!/bin/sh
# The LV2 headers are taken from where pkg-config's lv2.pc says they are, so
# that an installation outside /usr/include is found; without pkg-config the
# build falls back on the system folders.
#   check_lv2_headers.sh SOURCE_DIR
set -eu
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

system=$(pkg-config --variable=includedir lv2)
mkdir -p "$scratch/lv2/include" "$scratch/pkgconfig"
cp -RL "$system/lv2" "$scratch/lv2/include/"  # Debian links them into /usr/lib/lv2
cat > "$scratch/pkgconfig/lv2.pc" <<PC
prefix=$scratch/lv2
includedir=\${prefix}/include

Name: LV2
Version: 1.18.4
Description: LV2 headers installed outside the system folders
Cflags: -I\${includedir}
PC

chosen() {
  sed -n 's/^LV2_CORE_INCLUDE_DIR:PATH=//p' "$1/CMakeCache.txt"
}

PKG_CONFIG_PATH=$scratch/pkgconfig cmake -S "$source_dir" -B "$scratch/with" -DFERNWICK_TESTS=OFF >/dev/null
[ "$(chosen "$scratch/with")" = "$scratch/lv2/include" ] ||
  { echo "with lv2.pc in $scratch/pkgconfig, the headers came from $(chosen "$scratch/with")"; status=1; }

cmake -S "$source_dir" -B "$scratch/without" -DFERNWICK_TESTS=OFF \
  -DPKG_CONFIG_EXECUTABLE=/nonexistent >/dev/null
[ "$(chosen "$scratch/without")" = /usr/include ] ||
  { echo "without pkg-config, the headers came from $(chosen "$scratch/without")"; status=1; }

[ $status -eq 0 ] && echo "LV2 headers found through pkg-config, and in /usr/include without it"
exit $status
