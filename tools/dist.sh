#!/bin/sh
# Packs a built bundle as a release tarball: one folder, fernwick.lv2/, with
# the library, the description, the presets and the licence, owned by root,
# with fixed modes, sorted and dated, so that the same build packs to the
# same bytes (the date is SOURCE_DATE_EPOCH, or the last commit's).
#   dist.sh BUNDLE_DIR LICENSE OUTPUT.tar.gz
set -eu
bundle=$1
licence=$2
output=$3

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/fernwick.lv2"
install -m 644 "$bundle/manifest.ttl" "$bundle/fernwick.ttl" "$bundle/presets.ttl" "$stage/fernwick.lv2/"
install -m 644 "$licence" "$stage/fernwick.lv2/LICENSE"
install -m 755 "$bundle/fernwick.so" "$stage/fernwick.lv2/"
chmod 755 "$stage/fernwick.lv2"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$(dirname "$licence")" log -1 --format=%ct 2>/dev/null || echo 0)
fi
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  -cf - fernwick.lv2 | gzip -9 -n > "$output.part"
mv "$output.part" "$output"
