#!/bin/sh
# Checks the Debian packages as a user installs them:
#   - named fernwick-lv2_VERSION_ARCH.deb, at the release tarballs' version,
#     with the control fields of an LV2 plug-in package in section sound, and
#     a C library dependency that is neither weaker than the library's newest
#     GLIBC symbol version nor newer than the release's oldest glibc;
#   - exactly the bundle in /usr/lib/lv2/fernwick.lv2 and the copyright file
#     and changelog in /usr/share/doc/fernwick-lv2, owned by root, with
#     Debian's modes, every entry dated from the package's changelog; the
#     bundle's licence is a link to the copyright file, which carries the
#     project's licence;
#   - lintian reports no error and no warning (its informational and pedantic
#     tags are shown too);
#   - the bundle is the release's: its descriptions are the built ones, the
#     amd64 library is the built one stripped as dh_strip strips it, the
#     arm64 library is the Arm tarball's, bit for bit, and check_library.sh
#     passes both;
#   - unpacked, a host finds the plug-in in each package, and the amd64 one
#     renders through lv2apply bit for bit as the build tree's bundle does.
# usage: check_deb.sh AMD64_DEB ARM64_DEB BUILT_AMD64_LIBRARY ARM64_TARBALL PLUGIN_URI
#   BUILT_AMD64_LIBRARY: the build tree's library, in its bundle (build/lv2/fernwick.lv2/fernwick.so)
set -eu
[ $# -eq 5 ] || { sed -n 's/^# usage: //p' "$0" >&2; exit 2; }
amd64_deb=$1
arm64_deb=$2
built=$3
tarball=$4
uri=$5
here=$(cd "$(dirname "$0")" && pwd)
built_bundle=$(cd "$(dirname "$built")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

for file in "$amd64_deb" "$arm64_deb" "$built" "$tarball"; do
  [ -f "$file" ] || { echo "no $file"; exit 1; }
done
version=$(basename "$tarball" | sed -n 's/^fernwick-\([0-9][0-9.]*[0-9]\)-aarch64\.tar\.gz$/\1/p')
[ -n "$version" ] || { echo "$(basename "$tarball") is not named fernwick-VERSION-aarch64.tar.gz"; exit 1; }
mkdir "$scratch/tarball"
tar -xzf "$tarball" -C "$scratch/tarball"
oldest_glibc=$(sed -n 's/^oldest_glibc=//p' "$here/check_library.sh")

# The file list of `dpkg-deb -c` without sizes and dates: mode, owner, path.
expected_files="drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/lv2/
drwxr-xr-x root/root ./usr/lib/lv2/fernwick.lv2/
lrwxrwxrwx root/root ./usr/lib/lv2/fernwick.lv2/LICENSE -> ../../../share/doc/fernwick-lv2/copyright
-rw-r--r-- root/root ./usr/lib/lv2/fernwick.lv2/fernwick.so
-rw-r--r-- root/root ./usr/lib/lv2/fernwick.lv2/fernwick.ttl
@UI@
@CABINET_LIBRARY@
@CABINET_TTL@
@CABINET_PRESETS@
@CABINET_MODGUI@
-rw-r--r-- root/root ./usr/lib/lv2/fernwick.lv2/manifest.ttl
-rw-r--r-- root/root ./usr/lib/lv2/fernwick.lv2/modgui.ttl
-rw-r--r-- root/root ./usr/lib/lv2/fernwick.lv2/presets.ttl
$(cd "$built_bundle" && find modgui -type d -printf 'drwxr-xr-x root/root ./usr/lib/lv2/fernwick.lv2/%p/\n' \
  -o -type f -printf '-rw-r--r-- root/root ./usr/lib/lv2/fernwick.lv2/%p\n')
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/fernwick-lv2/
-rw-r--r-- root/root ./usr/share/doc/fernwick-lv2/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/fernwick-lv2/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/fernwick-lv2"

# Words of the licence text, for comparing LICENSE with debian/copyright,
# where it is indented and its paragraphs are separated by " .".
words() { sed 's/^ *\.$//' | tr -s ' \t\n' '\n' | sed '/^$/d'; }

# check_package DEB ARCH MACHINE REFERENCE_LIBRARY WHAT_IT_IS REFERENCE_BUNDLE
check_package() {
  deb=$1 arch=$2 machine=$3 reference=$4 reference_name=$5 reference_bundle=$6
  name=$(basename "$deb")
  before=$failures
  [ "$name" = "fernwick-lv2_${version}_$arch.deb" ] || fail "$name is not named fernwick-lv2_${version}_$arch.deb"

  for field in Package=fernwick-lv2 Source=fernwick Version="$version" Architecture="$arch" \
               Section=sound Priority=optional Homepage=https://fernwick.audio/ \
               "Maintainer=The fernwick developers <maintainers@fernwick.audio>" Multi-Arch=no; do
    got=$(dpkg-deb -f "$deb" "${field%%=*}")
    [ "$got" = "${field#*=}" ] || fail "$name: ${field%%=*} is '$got', expected '${field#*=}'"
  done
  [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "$name: no description"
  depends=$(dpkg-deb -f "$deb" Depends)
  for field in Pre-Depends Recommends Conflicts Breaks Replaces Provides; do
    [ -z "$(dpkg-deb -f "$deb" "$field")" ] || fail "$name: unexpected $field: $(dpkg-deb -f "$deb" "$field")"
  done

  # The desktop interface is built natively only: the amd64 package
  # carries it, as the build tree's bundle does.
  if [ -f "$reference_bundle/fernwick_ui.so" ]; then
    ui_line="-rw-r--r-- root/root ./usr/lib/lv2/fernwick.lv2/fernwick_ui.so"
  else
    ui_line=""
  fi
  # The cabinet, where the build has it: its library, description and presets.
  if [ -f "$reference_bundle/fernwick_cabinet.so" ]; then
    cabinet=./usr/lib/lv2/fernwick.lv2
  else
    cabinet=""
  fi
  cabinet_line() { [ -z "$cabinet" ] || echo "-rw-r--r-- root/root $cabinet/$1"; }
  listed=$(dpkg-deb -c "$deb" | awk '{ line = $1 " " $2; for (i = 6; i <= NF; i++) line = line " " $i; print line }' |
    sort -k3)
  want=$(echo "$expected_files" | sed "s|^@UI@\$|$ui_line|" |
    sed "s|^@CABINET_LIBRARY@\$|$(cabinet_line fernwick_cabinet.so)|" |
    sed "s|^@CABINET_TTL@\$|$(cabinet_line cabinet.ttl)|" |
    sed "s|^@CABINET_PRESETS@\$|$(cabinet_line cabinet-presets.ttl)|" |
    sed "s|^@CABINET_MODGUI@\$|$(cabinet_line modgui-cabinet.ttl)|" | sed '/^$/d' | sort -k3)
  if [ "$listed" != "$want" ]; then
    fail "$name holds:"; echo "$listed"; echo "expected:"; echo "$want"
  fi

  unpacked=$scratch/$arch
  mkdir "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  bundle=$unpacked/usr/lib/lv2/fernwick.lv2
  doc=$unpacked/usr/share/doc/fernwick-lv2

  # Every entry dated from the changelog the package carries (SOURCE_DATE_EPOCH).
  zcat "$doc/changelog.gz" > "$scratch/changelog-$arch"
  [ "$(dpkg-parsechangelog -l "$scratch/changelog-$arch" -S Version)" = "$version" ] ||
    fail "$name: its changelog's latest entry is not $version"
  stamp=$(dpkg-parsechangelog -l "$scratch/changelog-$arch" -S Timestamp)
  dated=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{ print $4 " " $5 }' | sort -u)
  [ "$dated" = "$(TZ=UTC date -d "@$stamp" '+%Y-%m-%d %H:%M:%S')" ] ||
    fail "$name: entries dated $(echo "$dated" | tr "\n" " "), not from its changelog ($(TZ=UTC date -d "@$stamp" '+%Y-%m-%d %H:%M:%S'))"

  [ "$(readlink -f "$bundle/LICENSE")" = "$(readlink -f "$doc/copyright")" ] ||
    fail "$name: the bundle's LICENSE does not lead to the copyright file"
  sed '1,/^Copyright/d' "$scratch/tarball/fernwick.lv2/LICENSE" | words > "$scratch/licence-words"
  sed -n '/^License: ISC$/,$p' "$doc/copyright" | sed '1d' | words > "$scratch/copyright-words"
  tr '\n' ' ' < "$scratch/copyright-words" | grep -qF "$(tr '\n' ' ' < "$scratch/licence-words")" ||
    fail "$name: the copyright file does not carry the text of LICENSE"
  holder=$(sed -n 's/^Copyright (c) //p' "$scratch/tarball/fernwick.lv2/LICENSE")
  grep -qxF "Copyright: $holder <maintainers@fernwick.audio>" "$doc/copyright" ||
    fail "$name: the copyright file does not name '$holder' as LICENSE does"

  for file in manifest.ttl fernwick.ttl presets.ttl modgui.ttl ${cabinet:+cabinet.ttl cabinet-presets.ttl modgui-cabinet.ttl}; do
    cmp -s "$bundle/$file" "$reference_bundle/$file" || fail "$name: $file differs from $reference_bundle/$file"
  done
  if [ -n "$cabinet" ]; then
    cmp -s "$bundle/fernwick_cabinet.so" "$reference_bundle/fernwick_cabinet.so" ||
      cmp -s "$bundle/fernwick_cabinet.so" "$scratch/built-cabinet-stripped.so" ||
      fail "$name: the cabinet's library is not the release's"
    sh "$here/check_library.sh" "$bundle/fernwick_cabinet.so" "$machine" cabinet || failures=$((failures + 1))
  fi
  diff -r "$bundle/modgui" "$reference_bundle/modgui" >/dev/null ||
    fail "$name: modgui/ differs from $reference_bundle/modgui"
  cmp -s "$bundle/fernwick.so" "$reference" || fail "$name: the library is not $reference_name"
  sh "$here/check_library.sh" "$bundle/fernwick.so" "$machine" || failures=$((failures + 1))

  # The C library dependency: what dpkg-shlibdeps derives is at least the
  # newest GLIBC version the library asks for, and the release promises no
  # newer one than check_library.sh holds it to.
  needs=$(readelf -V -W "$bundle/fernwick.so" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' | sort -V | tail -n 1)
  # The interface's Xlib and cairo, where the package carries it.
  libc_depends=$depends
  # The cabinet's FFTW3, libsndfile, libsamplerate and C++ runtime, where
  # the package carries it.
  if [ -n "$cabinet" ]; then
    for lib in libfftw3-single3 libfftw3-double3 libsndfile1 libsamplerate0 libstdc++6; do
      echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" ||
        fail "$name: Depends is '$depends', without $lib for the cabinet"
    done
    libc_depends=$(echo "$libc_depends" | tr ',' '\n' | sed 's/^ *//' |
      grep -vE '^(libfftw3-single3|libfftw3-double3|libsndfile1|libsamplerate0|libstdc\+\+6|libgcc-s1)( \(>= [0-9][^)]*\))?$' |
      paste -sd, - | sed 's/,/, /g')
  fi
  if [ -n "$ui_line" ]; then
    libc_depends=$(echo "$libc_depends" | tr ',' '\n' | sed 's/^ *//' |
      grep -vE '^(libcairo2|libx11-6)( \(>= [0-9][^)]*\))?$' | paste -sd, - | sed 's/,/, /g')
    # shlibs give cairo a least version; libX11's ABI has not changed in
    # Debian's lifetime, so its shlibs give none.
    for lib in libcairo2 libx11-6; do
      echo "$depends" | grep -qE "(^|, )$lib( \(>= [^)]*\))?(,|$)" || fail "$name: Depends is '$depends', without $lib for the interface"
    done
    sh "$here/check_library.sh" "$bundle/fernwick_ui.so" "$machine" ui || failures=$((failures + 1))
    cmp -s "$bundle/fernwick_ui.so" "$scratch/built-ui-stripped.so" || fail "$name: the interface is not the built one, stripped"
  fi
  # The preamp's library promises glibc $oldest_glibc (check_library.sh); the
  # cabinet's goes where Debian's FFTW3 and libsndfile are, and takes the C
  # library of the release it was built on: the package then depends on
  # what the cabinet needs.
  promise=$oldest_glibc
  if [ -n "$cabinet" ]; then
    promise=$(readelf -V -W "$bundle/fernwick_cabinet.so" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' |
      sort -V | tail -n 1)
    needs=$(printf '%s\n%s\n' "$needs" "$promise" | sort -V | tail -n 1)
  fi
  minimum=$(echo "$libc_depends" | sed -n 's/^libc6 (>= \([0-9.]*\))$/\1/p')
  if [ -z "$minimum" ]; then
    fail "$name: Depends is '$depends', expected only libc6 (>= VERSION)"
  elif ! dpkg --compare-versions "$minimum" ge "$needs" || ! dpkg --compare-versions "$minimum" le "$promise"; then
    fail "$name: Depends is '$depends'; the libraries need GLIBC_$needs, the release promises glibc $promise"
  fi

  listed=$(LV2_PATH=$unpacked/usr/lib/lv2 lv2ls | grep -vx "${cabinet:+$uri-cabinet}" || true)
  [ "$listed" = "$uri" ] || fail "$name: lv2ls on the unpacked package lists '$listed'"

  echo "lintian on $name:"
  if lintian -I --pedantic --fail-on error,warning "$deb" > "$scratch/lintian" 2> "$scratch/lintian-notes"; then
    if [ -s "$scratch/lintian" ]; then sed 's/^/  /' "$scratch/lintian"; else echo "  (no tags)"; fi
  else
    sed 's/^/  /' "$scratch/lintian" "$scratch/lintian-notes"
    fail "$name: lintian reports errors or warnings"
  fi
  [ "$failures" -ne "$before" ] || echo "$name: $arch, Depends: $depends"
}

# The amd64 library is the build tree's, stripped as dh_strip strips it (and
# as tools/dist.sh packs it); the arm64 one is the Arm tarball's.
sh "$here/../tools/strip-release.sh" "$built" "$scratch/built-stripped.so"
[ ! -f "$built_bundle/fernwick_ui.so" ] ||
  sh "$here/../tools/strip-release.sh" "$built_bundle/fernwick_ui.so" "$scratch/built-ui-stripped.so"
[ ! -f "$built_bundle/fernwick_cabinet.so" ] ||
  sh "$here/../tools/strip-release.sh" "$built_bundle/fernwick_cabinet.so" "$scratch/built-cabinet-stripped.so"
check_package "$amd64_deb" amd64 X86-64 "$scratch/built-stripped.so" "$built, stripped" "$built_bundle"
check_package "$arm64_deb" arm64 AArch64 "$scratch/tarball/fernwick.lv2/fernwick.so" \
  "the one in $(basename "$tarball")" "$scratch/tarball/fernwick.lv2"

# A render through the installed bundle is the build tree's, bit for bit: a
# phrase of plucked notes, soft and hard, with a silence long enough for the
# gate to sleep, as 32-bit float samples, at the defaults and at high gain.
perl -e '
  my ($path, $rate) = @ARGV;
  my @notes = ([0.00, 196.00, 0.05], [0.35, 246.94, 0.3], [0.70, 329.63, 0.9], [1.60, 98.00, 0.6]);
  my $data = "";
  for my $i (0 .. 2 * $rate - 1) {
    my $t = $i / $rate;
    my $x = 0;
    if ($t < 1.15 || $t >= 1.6) {
      for my $note (@notes) {
        my ($start, $f, $peak) = @$note;
        next if $t < $start;
        my $s = 0;
        $s += sin(6.283185307179586 * $f * $_ * ($t - $start)) / $_ for 1 .. 6;
        $x += $peak * 0.4 * exp(-4 * ($t - $start)) * $s;
      }
    }
    $data .= pack("f<", $x);
  }
  open(my $out, ">:raw", $path) or die "$path: $!";
  print $out "RIFF", pack("V", 36 + length $data), "WAVE",
    "fmt ", pack("VvvVVvv", 16, 3, 1, $rate, 4 * $rate, 4, 32), "data", pack("V", length $data), $data;
' "$scratch/phrase.wav" 48000
# Renders are compared by their samples (tools/wav-samples.sh).
samples() { sh "$here/../tools/wav-samples.sh" "$1"; }
samples "$scratch/phrase.wav" > "$scratch/phrase.raw"
compare_render() { # SETTING [-c SYMBOL VALUE]...
  setting=$1
  shift
  LV2_PATH=$scratch/amd64/usr/lib/lv2 lv2apply -i "$scratch/phrase.wav" -o "$scratch/package.wav" "$@" "$uri" >/dev/null
  LV2_PATH=$(dirname "$built_bundle") lv2apply -i "$scratch/phrase.wav" -o "$scratch/built.wav" "$@" "$uri" >/dev/null
  samples "$scratch/package.wav" > "$scratch/package.raw"
  samples "$scratch/built.wav" > "$scratch/built.raw"
  if cmp -s "$scratch/package.raw" "$scratch/phrase.raw"; then
    fail "lv2apply passed the phrase through unchanged ($setting)"
  elif ! cmp -s "$scratch/package.raw" "$scratch/built.raw"; then
    fail "the installed bundle renders differently from the build tree's ($setting)"
  fi
}
compare_render defaults
mv "$scratch/package.raw" "$scratch/defaults.raw"
compare_render "high gain" -c gain 11 -c bright 1 -c bass 7 -c treble 8
cmp -s "$scratch/package.raw" "$scratch/defaults.raw" && fail "lv2apply's controls changed nothing"

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$amd64_deb") and $(basename "$arm64_deb"): the release's bundle, installed as Debian's LV2 plug-ins are"
