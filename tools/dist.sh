#!/bin/sh
# Packs a built bundle as a release tarball: one folder, fernwick.lv2/, with
# the library, the desktop interface's where it is built, the description, the presets, the pedalboard interface's
# description and pictures (modgui.ttl, modgui/), the cabinet's library,
# description, presets and pedal where it is built, and the licence, owned by root,
# with fixed modes, sorted and dated, so that the same build packs to the
# same bytes.
#   dist.sh BUNDLE_DIR LICENSE OUTPUT.tar.gz [STRIP]
# The library is packed stripped as the Debian package's is
# (strip-release.sh); STRIP is the target's strip program, if given.
set -eu
bundle=$1
licence=$2
output=$3
strip=${4:-}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/fernwick.lv2"
install -m 644 "$bundle/manifest.ttl" "$bundle/fernwick.ttl" "$bundle/presets.ttl" "$bundle/modgui.ttl" \
  "$stage/fernwick.lv2/"
(cd "$bundle" && find modgui -type d) | while read -r folder; do install -d -m 755 "$stage/fernwick.lv2/$folder"; done
(cd "$bundle" && find modgui -type f) | while read -r file; do install -m 644 "$bundle/$file" "$stage/fernwick.lv2/$file"; done
install -m 644 "$licence" "$stage/fernwick.lv2/LICENSE"
sh "$(dirname "$0")/strip-release.sh" "$bundle/fernwick.so" "$stage/fernwick.lv2/fernwick.so" "$strip"
chmod 755 "$stage/fernwick.lv2/fernwick.so"
# The desktop interface, where the build made one.
if [ -f "$bundle/fernwick_ui.so" ]; then
  sh "$(dirname "$0")/strip-release.sh" "$bundle/fernwick_ui.so" "$stage/fernwick.lv2/fernwick_ui.so" "$strip"
  chmod 755 "$stage/fernwick.lv2/fernwick_ui.so"
fi
# The cabinet, where the build made it.
if [ -f "$bundle/fernwick_cabinet.so" ]; then
  install -m 644 "$bundle/cabinet.ttl" "$bundle/cabinet-presets.ttl" "$bundle/modgui-cabinet.ttl" "$stage/fernwick.lv2/"
  sh "$(dirname "$0")/strip-release.sh" "$bundle/fernwick_cabinet.so" "$stage/fernwick.lv2/fernwick_cabinet.so" "$strip"
  chmod 755 "$stage/fernwick.lv2/fernwick_cabinet.so"
fi
chmod 755 "$stage/fernwick.lv2"

# The date: SOURCE_DATE_EPOCH when the caller sets it (Debian's tools do);
# in a git checkout, the last commit's; in an exported tree without .git,
# the newest of the files the bundle is built from.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  source=$(cd "$(dirname "$licence")" && pwd -P)
  top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null || true)
  if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$source" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(cd "$source" && find CMakeLists.txt LICENSE bundle cmake engine models plugin \
      -type f -printf '%T@\n' | sort -n | tail -n 1 | cut -d. -f1)
  fi
fi
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  -cf - fernwick.lv2 | gzip -9 -n > "$output.part"
mv "$output.part" "$output"
