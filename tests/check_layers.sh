#!/bin/sh
# Which folder's files may include from which. The signal path (engine/,
# models/) includes nothing of the host's side; the LV2 boundary (plugin/)
# includes the signal path and nothing of the host's; what tests, benchmarks
# and tools share lives in kit/, which reaches the plug-in through
# lv2_descriptor alone. tests/, bench/ and tools/ take from kit/, never from
# one another; only the tests may look inside the library (plugin/).
#   check_layers.sh SOURCE_DIR
set -eu
cd "$1"
status=0

# never_includes FOLDER OTHER...: no file in FOLDER includes from any OTHER.
never_includes() {
  folder=$1
  shift
  for other in "$@"; do
    found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$other/" "$folder" \
      --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' || true)
    if [ -n "$found" ]; then
      echo "$folder/ includes from $other/:"
      echo "$found"
      status=1
    fi
  done
}

never_includes engine plugin kit tests bench tools
never_includes models plugin kit tests bench tools
never_includes plugin kit tests bench tools
never_includes kit plugin tests bench tools
never_includes tests bench tools
never_includes bench plugin tests tools
never_includes tools plugin tests bench

[ $status -eq 0 ] && echo "every include stays within its layer"
exit $status
