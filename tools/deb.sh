#!/bin/sh
# Builds the Debian packages, fernwick-lv2 for amd64 and for arm64: the
# machine's own architecture natively, its tests run by dh_auto_test (unless
# DEB_BUILD_OPTIONS says nocheck), the other one cross-built without tests.
#   deb.sh BUILD_DIR [--twice]
# dpkg-buildpackage writes beside the source folder and builds inside it, so
# the packages are built from an export of the working tree: the files git
# tracks, as they are now, and the new ones it does not ignore, copied to
# BUILD_DIR/deb/fernwick-VERSION/. The .deb, .buildinfo and .changes files
# land in BUILD_DIR/deb/, each build's log beside them.
# With --twice, the packages are built again from a second export, in
# BUILD_DIR/deb/again/, under another umask and without the tests, and must
# come out byte for byte the same.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
case "$#:${2:-}" in
  1:|2:--twice) ;;
  *) echo "usage: $0 BUILD_DIR [--twice]" >&2; exit 2 ;;
esac
twice=${2:-}
mkdir -p "$1"
out=$(cd "$1" && pwd)/deb

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
project=$(sed -n 's/^project(fernwick VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
if [ "$version" != "$project" ]; then
  echo "debian/changelog is at $version, CMakeLists.txt at $project: add a changelog entry" >&2
  exit 1
fi

git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null
native=$(dpkg --print-architecture)
options=${DEB_BUILD_OPTIONS:-}
# The packages are dated from debian/changelog, whatever the caller's
# environment says, so that the same sources give the same bytes.
unset SOURCE_DATE_EPOCH

# build_packages OUTPUT_DIR [DEB_BUILD_OPTIONS word]
build_packages() {
  build_out=$1
  extra=${2:-}
  export_dir=$build_out/fernwick-$version
  rm -rf "$export_dir"
  rm -f "$build_out"/fernwick-lv2_"$version"_* "$build_out"/fernwick_"$version"_* "$build_out"/build-*.log
  mkdir -p "$export_dir"
  # What a build in the working tree itself would leave in debian/ is not
  # copied, nor are files git still tracks but the working tree has lost.
  case "$out" in
    "$source_dir"/*) set -- --exclude="/${out#"$source_dir"/}/" ;;  # BUILD_DIR in the tree, not ignored
    *) set -- ;;
  esac
  # shellcheck disable=SC2016 # the loop's variables are the inner shell's
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard "$@" |
    grep -zvE '^(obj-[^/]*/|debian/(\.debhelper/|tmp/|fernwick-lv2/|files$|debhelper-build-stamp$|.*\.substvars$|.*\.debhelper\.log$))' |
    (cd "$source_dir" && xargs -0 sh -c 'for f; do if [ -e "$f" ] || [ -L "$f" ]; then printf "%s\0" "$f"; fi; done' sh) |
    tar -C "$source_dir" --null --no-recursion -T - -cf - | tar -C "$export_dir" -xf -

  # dpkg-deb clamps newer files to the changelog's date; the exported files
  # are given it, so that none keeps the date of a checkout. Files built
  # before a date still to come would keep their own.
  stamp=$(dpkg-parsechangelog -l "$export_dir/debian/changelog" -S Timestamp)
  if [ "$stamp" -gt "$(date +%s)" ]; then
    echo "debian/changelog is dated in the future: the packages would carry the times they were built" >&2
    exit 1
  fi
  find "$export_dir" -exec touch -h -d "@$stamp" {} +

  # Each build cleans the tree after itself (-tc), so the next starts from
  # the export as it was; a failed one leaves it as it stopped, beside its log.
  for arch in amd64 arm64; do
    if [ "$arch" = "$native" ]; then
      set -- -b
      DEB_BUILD_OPTIONS=$options${extra:+ $extra}
    else
      set -- -a"$arch" -Pcross,nocheck -b
      DEB_BUILD_OPTIONS=$options${options:+ }nocheck
    fi
    DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS# }
    export DEB_BUILD_OPTIONS
    log=$build_out/build-$arch.log
    echo "building fernwick-lv2_${version}_$arch.deb: dpkg-buildpackage $* -us -uc -tc (log: $log)"
    start=$(date +%s)
    if ! (cd "$export_dir" && dpkg-buildpackage "$@" -us -uc -tc --jobs-try=auto) >"$log" 2>&1; then
      tail -n 60 "$log"
      echo "the $arch build failed; its log is $log" >&2
      exit 1
    fi
    echo "  built in $(($(date +%s) - start)) s"
  done
}

build_packages "$out"
ls -l "$out"/fernwick-lv2_"$version"_*.deb

if [ "$twice" = --twice ]; then
  (umask 002 && build_packages "$out/again" nocheck)
  for arch in amd64 arm64; do
    deb=fernwick-lv2_${version}_$arch.deb
    cmp "$out/$deb" "$out/again/$deb" || { echo "$deb is not reproducible" >&2; exit 1; }
  done
  echo "built again elsewhere, under another umask and without the tests: the same bytes"
fi
