#!/bin/sh
# Checks a release tarball as a packager or a pedalboard user unpacks it:
#   - named fernwick-VERSION-PROCESSOR.tar.gz for its library's machine;
#   - one folder, fernwick.lv2/, holding the bundle and the licence and
#     nothing else, owned by root, the library executable, the rest read-only;
#   - self-contained: every file the manifest and modgui.ttl name lies inside the folder,
#     and a host given only the unpacked folder finds the plug-in, its library
#     and every preset of the manifest;
#   - its library is the one the tests ran, stripped as Debian's dh_strip
#     strips the package's (so that tarball and package hold the same bytes),
#     and check_library.sh passes it (nothing newer than GLIBC_2.17, no C++
#     runtime); so is the desktop interface's library, where the build has
#     one, which a host finds there too.
# usage: check_dist.sh TARBALL MACHINE PLUGIN_URI BUILT_LIBRARY [STRIP]
#   STRIP: the target's strip program, as tools/strip-release.sh takes it
set -eu
tarball=$1
machine=$2
uri=$3
built=$4
strip=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

case "$machine" in
  X86-64)  processor=x86_64 ;;
  AArch64) processor=aarch64 ;;
  *) echo "unknown machine $machine"; exit 2 ;;
esac
[ -f "$tarball" ] || { echo "no tarball $tarball"; exit 1; }
case "$(basename "$tarball")" in
  fernwick-[0-9]*.[0-9]*.[0-9]*-"$processor".tar.gz) ;;
  *) echo "$(basename "$tarball") is not named for $processor"; status=1 ;;
esac

# The built bundle's pedalboard pictures and template, whatever they are.
# The desktop interface's library, where the build made one; the cabinet's
# files, where it made the cabinet.
ui=""
[ ! -f "$(dirname "$built")/fernwick_ui.so" ] || ui=fernwick.lv2/fernwick_ui.so
cabinet=""
[ ! -f "$(dirname "$built")/fernwick_cabinet.so" ] ||
  cabinet="fernwick.lv2/cabinet.ttl fernwick.lv2/cabinet-presets.ttl fernwick.lv2/modgui-cabinet.ttl
fernwick.lv2/fernwick_cabinet.so"
modgui=$(cd "$(dirname "$built")" && find modgui -type d -printf 'fernwick.lv2/%p/\n' -o -type f -printf 'fernwick.lv2/%p\n')
expected=$(printf '%s\n' "fernwick.lv2/" fernwick.lv2/LICENSE fernwick.lv2/fernwick.so fernwick.lv2/fernwick.ttl \
  fernwick.lv2/manifest.ttl fernwick.lv2/modgui.ttl fernwick.lv2/presets.ttl "$modgui" $ui $cabinet | sort)
names=$(tar -tzf "$tarball" | sort)
if [ "$names" != "$expected" ]; then
  echo "tarball holds:"; echo "$names"; echo "expected:"; echo "$expected"; status=1
fi
wrong=$(tar -tvzf "$tarball" | awk '{
  path = $NF
  want = path ~ /\/$/ ? "drwxr-xr-x" : (path ~ /\.so$/ ? "-rwxr-xr-x" : "-rw-r--r--")
  if ($1 != want || $2 != "0/0") print "  " $1, $2, path, "(expected " want " 0/0)" }')
[ -z "$wrong" ] || { echo "modes or owners:"; echo "$wrong"; status=1; }

tar -xzf "$tarball" -C "$scratch"
folder=$scratch/fernwick.lv2
# Each file reference (<file://...>) read on standard input must lie inside
# the unpacked folder and exist; $1 names the file that makes them.
check_inside() {
  while read -r ref; do
    [ -n "$ref" ] || continue
    path=${ref#<file://}
    path=${path%>}
    case "$path" in
      "$folder"/*) [ -e "$path" ] || { echo "$1 names a missing file: $ref"; status=1; } ;;
      *) echo "$1 points outside the bundle: $ref"; status=1 ;;
    esac
  done
}
manifest=$(serdi -i turtle -o ntriples "$folder/manifest.ttl")
check_inside "the manifest" <<REFS
$(echo "$manifest" | awk '$2 == "<http://lv2plug.in/ns/lv2core#binary>" ||
                          $2 == "<http://www.w3.org/2000/01/rdf-schema#seeAlso>" { print $3 }' | sort -u)
REFS
# The pedalboard interface's files, as modgui.ttl names them, and
# modgui-cabinet.ttl where the tarball has the cabinet.
for description in modgui.ttl modgui-cabinet.ttl; do
  [ "$description" = modgui.ttl ] || [ -n "$cabinet" ] || continue
  check_inside "$description" <<REFS
$(serdi -i turtle -o ntriples "$folder/$description" |
  awk '$2 ~ /^<http:\/\/moddevices.com\/ns\/modgui#/ && $3 ~ /^<file:/ { print $3 }' | sort -u)
REFS
done

listed=$(LV2_PATH=$scratch lv2ls | grep -vx "$uri-cabinet" || true)
[ "$listed" = "$uri" ] || { echo "lv2ls on the unpacked folder: $listed"; status=1; }
info=$(LV2_PATH=$scratch lv2info "$uri")
echo "$info" | grep -q "Binary: *file://$folder/fernwick.so\$" ||
  { echo "lv2info does not find the library in the folder:"; echo "$info" | grep Binary; status=1; }
declared=$(echo "$manifest" | grep -c '<http://lv2plug.in/ns/ext/presets#Preset> \.$' || true)
# The cabinet's presets are the cabinet's to list.
[ -z "$cabinet" ] || declared=$((declared - $(LV2_PATH=$scratch lv2info "$uri-cabinet" |
  awk '/^\tPresets:/ { on = 1; next } on && /^[ \t]*$/ { exit } on { n++ } END { print n + 0 }')))
shown=$(echo "$info" | awk '/^\tPresets:/ { on = 1; next } on && /^[ \t]*$/ { exit } on { n++ } END { print n + 0 }')
[ "$declared" -gt 0 ] && [ "$shown" -eq "$declared" ] ||
  { echo "lv2info lists $shown presets, the manifest declares $declared"; status=1; }

sh "$here/../tools/strip-release.sh" "$built" "$scratch/stripped.so" "$strip"
cmp -s "$folder/fernwick.so" "$scratch/stripped.so" ||
  { echo "the packed library is not $built stripped as dh_strip strips it"; status=1; }
readelf -S -W "$folder/fernwick.so" | grep -Eq ' \.(symtab|comment|note) ' &&
  { echo "the packed library keeps its symbol table, .comment or .note"; status=1; }
sh "$here/check_library.sh" "$folder/fernwick.so" "$machine" || status=1
if [ -n "$ui" ]; then
  sh "$here/../tools/strip-release.sh" "$(dirname "$built")/fernwick_ui.so" "$scratch/stripped_ui.so" "$strip"
  cmp -s "$folder/fernwick_ui.so" "$scratch/stripped_ui.so" ||
    { echo "the packed interface is not the built one stripped as dh_strip strips it"; status=1; }
  sh "$here/check_library.sh" "$folder/fernwick_ui.so" "$machine" ui || status=1
  # A host given only the folder finds the interface, in its library there.
  echo "$info" | grep -q "Binary: *file://$folder/fernwick_ui.so\$" ||
    { echo "lv2info does not find the interface's library in the folder:"; echo "$info" | grep Binary; status=1; }
fi

if [ -n "$cabinet" ]; then
  sh "$here/../tools/strip-release.sh" "$(dirname "$built")/fernwick_cabinet.so" "$scratch/stripped_cabinet.so" "$strip"
  cmp -s "$folder/fernwick_cabinet.so" "$scratch/stripped_cabinet.so" ||
    { echo "the packed cabinet is not the built one stripped as dh_strip strips it"; status=1; }
  sh "$here/check_library.sh" "$folder/fernwick_cabinet.so" "$machine" cabinet || status=1
  LV2_PATH=$scratch lv2info "$uri-cabinet" | grep -q "Binary: *file://$folder/fernwick_cabinet.so\$" ||
    { echo "lv2info does not find the cabinet's library in the folder"; status=1; }
fi

[ $status -eq 0 ] && echo "$(basename "$tarball"): one self-contained bundle folder, $declared presets"
exit $status
