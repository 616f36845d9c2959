#!/bin/sh
# make install puts the complete bundle, licence included, in ~/.lv2 by
# default, in $PREFIX/lib/lv2 when PREFIX is given, and under $DESTDIR in both
# cases; cmake --install puts the same bundle in PREFIX/lib/lv2.
#   check_install.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# The desktop interface's library, where the build made one; the cabinet's
# files, where it made the cabinet.
files="manifest.ttl fernwick.ttl presets.ttl modgui.ttl fernwick.so LICENSE"
[ ! -f "$build_dir/lv2/fernwick.lv2/fernwick_ui.so" ] || files="$files fernwick_ui.so"
[ ! -f "$build_dir/lv2/fernwick.lv2/fernwick_cabinet.so" ] ||
  files="$files cabinet.ttl cabinet-presets.ttl modgui-cabinet.ttl fernwick_cabinet.so"

expect_bundle() {
  for file in $files; do
    if [ ! -f "$1/fernwick.lv2/$file" ]; then
      echo "missing $1/fernwick.lv2/$file"; status=1
    fi
  done
  diff -r "$build_dir/lv2/fernwick.lv2/modgui" "$1/fernwick.lv2/modgui" >/dev/null ||
    { echo "$1/fernwick.lv2/modgui is not the built bundle's"; status=1; }
}

HOME=$scratch/home make -s -C "$source_dir" install BUILD="$build_dir" >/dev/null
expect_bundle "$scratch/home/.lv2"

HOME=$scratch/home2 make -s -C "$source_dir" install BUILD="$build_dir" DESTDIR="$scratch/stage" >/dev/null
expect_bundle "$scratch/stage$scratch/home2/.lv2"
[ ! -e "$scratch/home2" ] || { echo "DESTDIR ignored"; status=1; }

make -s -C "$source_dir" install BUILD="$build_dir" PREFIX=/usr DESTDIR="$scratch/root" >/dev/null
expect_bundle "$scratch/root/usr/lib/lv2"

cmp -s "$build_dir/lv2/fernwick.lv2/fernwick.so" "$scratch/root/usr/lib/lv2/fernwick.lv2/fernwick.so" ||
  { echo "installed library differs from the built one"; status=1; }

cmake --install "$build_dir" --prefix "$scratch/cmake/usr" >/dev/null
expect_bundle "$scratch/cmake/usr/lib/lv2"
DESTDIR=$scratch/cmake-stage cmake --install "$build_dir" --prefix /usr >/dev/null
expect_bundle "$scratch/cmake-stage/usr/lib/lv2"
for file in $files; do
  cmp -s "$scratch/root/usr/lib/lv2/fernwick.lv2/$file" "$scratch/cmake/usr/lib/lv2/fernwick.lv2/$file" ||
    { echo "make install and cmake --install differ on $file"; status=1; }
done
cmp -s "$source_dir/LICENSE" "$scratch/cmake/usr/lib/lv2/fernwick.lv2/LICENSE" ||
  { echo "the installed licence is not the project's"; status=1; }
[ $status -eq 0 ] && echo "bundle installed to ~/.lv2, PREFIX/lib/lv2 and under DESTDIR, by make and by cmake"
exit $status
