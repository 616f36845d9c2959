#!/bin/sh
# Every relative link and picture of README.md and docs/*.md leads somewhere:
# to a file or folder of the tree and, where it names a heading (#anchor),
# to a heading of that page, its anchor made as markdown viewers make it
# (lower case, punctuation dropped, spaces as hyphens). Links to other sites
# are left alone, and so is what lies in indented code blocks.
#   check_links.sh SOURCE_DIR
set -eu
cd "$1"
status=0

# anchors PAGE: the anchors of PAGE's headings, one a line.
anchors() {
  sed -n 's/^#\{1,6\} \{1,\}//p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# broken PAGE LINK WHY: says so, and fails the check.
broken() {
  echo "$1: ($2): $3"
  status=1
}

pages=0
for page in README.md docs/*.md; do
  [ -f "$page" ] || continue
  pages=$((pages + 1))
  folder=$(dirname "$page")
  # The targets of [text](target) and ![text](target), outside code blocks.
  links=$(grep -v '^    ' "$page" | grep -o '](\([^)]*\))' | sed 's/^](//; s/)$//' || true)
  while IFS= read -r link; do
    case $link in
      '') [ -z "$links" ] || broken "$page" "$link" "an empty link" ; continue ;;
      http://* | https://* | mailto:*) continue ;;
      \#*) target=$page anchor=${link#\#} ;;
      *\#*) target=$folder/${link%%#*} anchor=${link#*#} ;;
      *) target=$folder/$link anchor="" ;;
    esac
    if [ ! -e "$target" ]; then
      broken "$page" "$link" "no such file or folder: $target"
    elif [ -n "$anchor" ]; then
      case $target in
        *.md) anchors "$target" | grep -qxF "$anchor" || broken "$page" "$link" "no heading of $target has that anchor" ;;
        *) broken "$page" "$link" "an anchor in a page that is no markdown: $target" ;;
      esac
    fi
  done <<EOF
$links
EOF
done

[ "$pages" -gt 1 ] || { echo "found no README.md and docs/*.md in $1"; exit 1; }
[ "$status" -ne 0 ] || echo "every relative link of $pages pages leads somewhere"
exit "$status"
