#!/bin/sh
# A release tarball is dated from its sources, never 1970: the caller's
# SOURCE_DATE_EPOCH first, then the last commit of the source tree's own git
# repository, and for a tree exported without .git (even one that lies inside
# another repository) the newest file the bundle is built from.
#   check_dist_date.sh SOURCE_DIR BUNDLE_DIR
set -eu
source_dir=$1
bundle=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# Debian's package builds set it for everything they run; here it is the case
# under test, not the caller's.
unset SOURCE_DATE_EPOCH

# Every entry's modification time, as seconds since 1970.
dates() {
  TZ=UTC tar -tvzf "$1" --full-time | awk '{ print $4 "T" $5 }' | sort -u |
    while read -r stamp; do date -u -d "$(echo "$stamp" | tr T ' ')" +%s; done
}
expect_date() { # tarball expected what
  got=$(dates "$1")
  [ "$got" = "$2" ] || { echo "$3: dated $got, expected $2"; status=1; }
}

# An export inside an unrelated repository, with known dates: the newest
# file is a source of the bundle; a newer file outside those does not count.
outer=$scratch/outer
git init -q "$outer"
git -C "$outer" -c user.name=t -c user.email=t@t commit -q --allow-empty -m outer --date=@1000000000
export_dir=$outer/fernwick-export
mkdir -p "$export_dir"
(cd "$source_dir" && cp -R CMakeLists.txt LICENSE bundle cmake engine models plugin tools "$export_dir/")
find "$export_dir" -exec touch -h -d @1600000000 {} +
touch -d @1700000000 "$export_dir/models/tone_stack.cpp"
mkdir "$export_dir/build" && touch -d @1800000000 "$export_dir/build/newer-but-built"
(cd "$export_dir" && sh tools/dist.sh "$bundle" LICENSE "$scratch/export.tar.gz")
expect_date "$scratch/export.tar.gz" 1700000000 "exported tree"

SOURCE_DATE_EPOCH=1650000000 sh "$export_dir/tools/dist.sh" "$bundle" "$export_dir/LICENSE" "$scratch/epoch.tar.gz"
expect_date "$scratch/epoch.tar.gz" 1650000000 "SOURCE_DATE_EPOCH"

# The export made a repository of its own: its last commit dates it.
git -C "$export_dir" init -q
git -C "$export_dir" add -A
GIT_COMMITTER_DATE=@1750000000 git -C "$export_dir" -c user.name=t -c user.email=t@t commit -q -m release
sh "$export_dir/tools/dist.sh" "$bundle" "$export_dir/LICENSE" "$scratch/commit.tar.gz"
expect_date "$scratch/commit.tar.gz" 1750000000 "git checkout"

[ $status -eq 0 ] && echo "tarballs dated from SOURCE_DATE_EPOCH, the last commit, or the newest source file"
exit $status
