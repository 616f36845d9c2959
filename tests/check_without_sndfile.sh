#!/bin/sh
# Without libsndfile a build with the tests still configures: the programs
# that write or read audio files are left out, and it says so; the plug-in,
# the unit and host-level tests, and the real hosts' tests that play no WAV
# file remain. libsndfile is hidden behind a pkg-config that knows no such
# module.
#   check_without_sndfile.sh SOURCE_DIR HOST_TESTS
set -eu
source_dir=$1
host_tests=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# Where there is no pkg-config at all, nothing is found through it anyway.
real=$(command -v pkg-config || echo false)
cat >"$scratch/pkg-config" <<SCRIPT
#!/bin/sh
for argument in "\$@"; do
  case "\$argument" in sndfile*) exit 1 ;; esac
done
exec $real "\$@"
SCRIPT
chmod +x "$scratch/pkg-config"

log=$scratch/configure.log
if ! cmake -S "$source_dir" -B "$scratch/build" -DFERNWICK_TESTS=ON -DFERNWICK_HOST_TESTS="$host_tests" \
    -DPKG_CONFIG_EXECUTABLE="$scratch/pkg-config" >"$log" 2>&1; then
  cat "$log"
  echo "without libsndfile the build does not configure"
  exit 1
fi
grep -q "libsndfile not found" "$log" || { echo "the configuration does not say that libsndfile is missing"; status=1; }

targets=$(cmake --build "$scratch/build" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
has() { printf '%s\n' "$targets" | grep -qx "$1"; }
wanted="fernwick fernwick_static fernwick_unit_tests fernwick_host_tests fernwick_thread_tests soak plot_data"
case "$host_tests" in
  ON | on | TRUE | true | 1) wanted="$wanted fernwick_real_host_tests fernwick_jack_tests" ;;
esac
for target in $wanted; do
  has "$target" || { echo "without libsndfile, $target is not built"; status=1; }
done
for target in make_phrase corpus_clip corpus fernwick_corpus_tests; do
  ! has "$target" || { echo "without libsndfile, $target is still built"; status=1; }
done

[ $status -eq 0 ] && echo "without libsndfile: configured, the audio-file programs left out"
exit $status
