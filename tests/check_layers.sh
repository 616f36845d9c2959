#!/bin/sh
# Which folder's files may include from which. The house has floors: the
# arithmetic (numerics/) at the bottom, the circuit models (models/) on it,
# the engine (engine/) on both; each includes only from the floors below. The
# signal path (engine/, models/, numerics/) includes nothing of the host's side; the LV2 boundary (plugin/)
# includes the signal path and nothing of the host's; what tests, benchmarks
# and tools share lives in kit/, which reaches the plug-in through
# lv2_descriptor alone. tests/, bench/ and tools/ take from kit/, never from
# one another; only the tests may look inside the library (plugin/). The
# desktop interface (ui/) talks to the plug-in only through the host, so of
# the signal path it reads the control table (engine/controls.h) alone, and
# nothing includes from it. The cabinet's floors stand beside the preamp's
# signal path: the convolver (convolution/) and the built-in cabinets'
# loudspeaker physics (cabinets/) include nothing of the project but their
# own folder, and of the signal path, the kit and the desktop interface none
# includes from them; the cabinet's boundary (cabinet/), the tests, the
# benchmarks and the tools may.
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

never_includes numerics models engine plugin kit tests bench tools
never_includes models engine plugin kit tests bench tools
never_includes engine plugin kit tests bench tools
never_includes plugin kit tests bench tools
never_includes kit plugin tests bench tools
never_includes tests bench tools
never_includes bench plugin tests tools
never_includes tools plugin tests bench

never_includes cabinets numerics models engine plugin kit tests bench tools ui
for folder in numerics models engine kit ui; do
  never_includes "$folder" cabinets
done

never_includes ui numerics models plugin kit tests bench tools
never_includes convolution numerics models engine plugin kit tests bench tools ui
for folder in numerics models engine kit tools ui; do
  never_includes "$folder" convolution
done
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]engine/' ui \
  --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' | grep -vE '["<]engine/controls\.h[">]' || true)
if [ -n "$found" ]; then
  echo "ui/ includes from engine/ more than engine/controls.h:"
  echo "$found"
  status=1
fi
for folder in numerics models engine plugin kit tests bench tools; do
  never_includes "$folder" ui
done

# The impulse responses as the cabinet takes them in (impulses/) stand on
# nothing of the house: libsndfile, libsamplerate and the C++ library only.
# The plug-in's boundary and the tests, benchmarks and tools may use them;
# the preamp's floors, the kit and the desktop interface know nothing of
# them.
never_includes impulses numerics models engine plugin kit tests bench tools ui
for folder in numerics models engine kit ui; do
  never_includes "$folder" impulses
done

# The cabinet's LV2 boundary (cabinet/) stands on its floors and borrows the
# preamp's flush-to-zero scope from plugin/; only the tests look inside it.
never_includes cabinet numerics models engine kit tests bench tools ui
for folder in numerics models engine plugin kit bench tools ui convolution cabinets impulses; do
  never_includes "$folder" cabinet
done

[ $status -eq 0 ] && echo "every include stays within its layer"
exit $status
