#!/bin/sh
# Runs the README's commands as a user would, on a fresh Debian 12 machine: a
# minimal bookworm root made by debootstrap, a fresh copy of it for each
# situation, and in it a fresh clone of one commit of this repository.
#
#   check-fresh.sh [BUILD_DIR]          (as root; BUILD_DIR defaults to build-fresh)
#
# Situations (FRESH_SITUATIONS, default "a b p", and c too when FRESH_DEBS is set):
#   a  only make preinstalled:                       make demo, then make check-native
#   b  g++, cmake, libgtest-dev and make preinstalled: make demo
#   p  a packager's build, g++, make, cmake and lv2-dev only: CMake without the tests,
#      then cmake --install
#   c  the .deb files of FRESH_DEBS installed with lilv-utils: the bundle, its
#      copyright file, lv2ls and a render through lv2apply
# Each make target installs the Debian packages it needs itself.
#
# Environment:
#   FRESH_REPO      repository to clone (default: the one holding this script)
#   FRESH_COMMIT    commit to check (default: HEAD of FRESH_REPO); the working
#                   tree's uncommitted changes are never seen
#   FRESH_DEBS      .deb files for situation c, separated by spaces
#   FRESH_REFERENCE_LV2  an LV2 folder holding the build tree's bundle (such as
#                   build/lv2): situation c then renders the same input through
#                   it with this machine's lv2apply and compares bit for bit
#   FRESH_STEP_TIMEOUT   seconds any one step may take (default 3600)
#   FRESH_MIRROR, FRESH_SECURITY_MIRROR   Debian archives (default deb.debian.org)
#
# Kept in BUILD_DIR/fresh between runs:
#   root/        the pristine root, made once; remove it to make it anew
#   debs/        downloaded .deb files, the roots' /var/cache/apt/archives
#   apt-lists/   downloaded package lists, the roots' /var/lib/apt/lists
#   logs/        one log per step (a-make-demo.log, ...) and times.txt
#   out/         situation c's rendered WAV file and its input
#
# Every situation runs in its own mount and PID namespace: its mounts vanish
# with it and no process it started outlives it. The copy it ran in is
# removed afterwards, also when a step fails or the run is interrupted.
set -eu

suite=bookworm
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
security_mirror=${FRESH_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
step_timeout=${FRESH_STEP_TIMEOUT:-3600}
debootstrap_timeout=1800
# Inside the roots, the environment of a root shell on a new machine.
root_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# Where the clone lies inside a root, as in a user's home.
checkout=/root/fernwick

say() { printf 'check-fresh: %s\n' "$*"; }
fail() { printf 'check-fresh: %s\n' "$*" >&2; exit 1; }

# ---------------------------------------------------------------------------
# Inside a situation's namespace (the script runs itself there as PID 1).
# ---------------------------------------------------------------------------

# Writes one step's result for the caller: name, seconds, result.
record() {
  printf '%s|%s|%s\n' "$1" "$2" "$3" >>"$steps_file"
}

# Says which step failed, with the end of its log, and ends the situation.
step_failed() {
  {
    printf '\ncheck-fresh: situation %s (%s): step "%s" %s\n' "$situation" "$title" "$1" "$2"
    printf 'check-fresh: last 40 lines of %s:\n' "$3"
    tail -n 40 "$3" | sed 's/^/  | /'
  } >&2
  report_leftovers
  exit 1
}

# run_step NAME COMMAND: runs COMMAND with sh in the root, in the clone, as
# root with a new machine's environment, bounded by FRESH_STEP_TIMEOUT.
run_step() {
  name=$1
  log=$logs/$situation-$(printf '%s' "$name" | tr ' ' '-').log
  printf 'check-fresh: %s: %s ... ' "$situation" "$name"
  printf '# %s\n' "$2" >"$log"
  started=$(date +%s)
  status=0
  timeout --kill-after=30 "$step_timeout" \
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash PATH="$root_path" \
      /bin/sh -c "cd $checkout 2>/dev/null || cd /root; $2" </dev/null >>"$log" 2>&1 || status=$?
  seconds=$(( $(date +%s) - started ))
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAILED ($seconds s)"
    printf 'check-fresh: did not finish within %s s (FRESH_STEP_TIMEOUT), stopped\n' "$step_timeout" >>"$log"
    record "$name" "$seconds" "timed out after $step_timeout s"
    step_failed "$name" "did not finish within $step_timeout s" "$log"
  fi
  step_ended "$status" "$seconds"
}

# step_ended STATUS SECONDS: says how the step NAME (logged in LOG) ended and
# records it; a failed one ends the situation.
step_ended() {
  if [ "$1" -eq 0 ]; then
    echo "ok ($2 s)"
    record "$name" "$2" ok
    return 0
  fi
  echo "FAILED ($2 s)"
  record "$name" "$2" "failed (exit $1)"
  step_failed "$name" "failed (exit $1)" "$log"
}

# check_step NAME FUNCTION ARGS...: a check made from outside the root, on its
# files; it waits for nothing, so it has no timeout.
check_step() {
  name=$1
  shift
  log=$logs/$situation-$(printf '%s' "$name" | tr ' ' '-').log
  printf 'check-fresh: %s: %s ... ' "$situation" "$name"
  : >"$log"
  started=$(date +%s)
  # In a subshell of its own, and not on the left of ||, where the shell
  # would ignore set -e inside the function.
  set +e
  (set -e; "$@") >>"$log" 2>&1
  status=$?
  set -e
  step_ended "$status" $(( $(date +%s) - started ))
}

# is_wav FILE [NAME]: FILE is a WAV file as a host writes it, a RIFF/WAVE
# header and something after it; NAME is what the log calls it.
is_wav() {
  wav_name=${2:-$1}
  [ -f "$1" ] || { echo "missing: $wav_name"; return 1; }
  size=$(wc -c <"$1")
  [ "$size" -gt 44 ] || { echo "empty or only a header ($size bytes): $wav_name"; return 1; }
  if [ "$(head -c 4 "$1")" != RIFF ] || [ "$(dd if="$1" bs=1 skip=8 count=4 2>/dev/null)" != WAVE ]; then
    echo "not a WAV file: $wav_name"
    return 1
  fi
  echo "ok: $wav_name ($size bytes)"
}

# The demo's WAV files, named as tools/demo.sh names them: the phrase it
# writes and one file per setting it plays.
check_demo_files() {
  demo_script=$root$checkout/tools/demo.sh
  played=$(sed -n 's/^play \([A-Za-z0-9_.-]*\) .*/\1/p' "$demo_script")
  [ -n "$played" ] || { echo "tools/demo.sh names no setting it plays (no 'play NAME ...' line)"; return 1; }
  # shellcheck disable=SC2016 # $out is the text in demo.sh, not a variable here
  written=$(grep -o '\$out/[A-Za-z0-9_.-]*\.wav' "$demo_script" | sed 's|^\$out/||; s|\.wav$||')
  bad=0
  for name in $(printf '%s\n' $written $played | sort -u); do
    is_wav "$root$checkout/build/demo/$name.wav" "$checkout/build/demo/$name.wav" || bad=1
  done
  return "$bad"
}

# Clones the commit into the root, as a user clones the repository.
clone() {
  git clone --quiet --no-hardlinks "file://$repo" "$root$checkout"
  git -C "$root$checkout" checkout --quiet --detach "$commit"
  git -C "$root$checkout" log -1 --format='checked out %H %s'
}

# The samples of a WAV file, on this machine.
samples() { sh "$(dirname "$0")/wav-samples.sh" "$1"; }

# Situation c's render, copied out of the root for the caller.
copy_render() {
  mkdir -p "$out"
  cp "$root/tmp/c-input.wav" "$out/c-input.wav"
  cp "$root/tmp/c-output.wav" "$out/c-output.wav"
  printf '%s\n' "$render_controls" >"$out/c-controls.txt"
  is_wav "$out/c-output.wav"
  # The same samples would mean the audio was copied through, not processed.
  if [ "$(samples "$out/c-input.wav" | cksum)" = "$(samples "$out/c-output.wav" | cksum)" ]; then
    echo "the render holds the input's samples unchanged"
    return 1
  fi
  echo "the render differs from its input"
}

# The same input through the build tree's bundle, on this machine.
compare_render() {
  echo "LV2_PATH=$reference_lv2 lv2apply -i $out/c-input.wav -o $out/c-reference.wav $render_controls $uri"
  # shellcheck disable=SC2086 # the controls are meant to split into words
  LV2_PATH=$reference_lv2 lv2apply -i "$out/c-input.wav" -o "$out/c-reference.wav" $render_controls "$uri"
  # By their samples: the files differ in the time stamped into them.
  samples "$out/c-reference.wav" >"$out/c-reference.raw"
  samples "$out/c-output.wav" >"$out/c-output.raw"
  cmp "$out/c-reference.raw" "$out/c-output.raw"
  rm -f "$out/c-reference.raw" "$out/c-output.raw"
  echo "the same samples bit for bit: $out/c-output.wav and $out/c-reference.wav"
}

# A 2 s test signal as 32-bit float WAV, written with perl (part of every
# Debian system): 110 Hz with a 1760 Hz partial, swelling from -60 dBFS to
# full scale over 1.5 s, then silence, so that the render goes from clean
# through saturation into the silence gate.
# shellcheck disable=SC2016 # perl's variables, not the shell's
make_input='
  my ($path) = @ARGV;
  my ($rate, $pi) = (48000, 4 * atan2(1, 1));
  my @samples;
  for my $i (0 .. 2 * $rate - 1) {
    my $t = $i / $rate;
    my $x = 0;
    if ($t < 1.5) {
      my $a = 0.001 * 1000 ** ($t / 1.5);
      $x = $a * (0.8 * sin(2 * $pi * 110 * $t) + 0.2 * sin(2 * $pi * 1760 * $t));
    }
    push @samples, $x;
  }
  my $data = pack("f<*", @samples);
  open(my $f, ">", $path) or die "$path: $!";
  binmode $f;
  print $f "RIFF", pack("V", 4 + 24 + 12 + 8 + length $data), "WAVE",
    "fmt ", pack("VvvVVvv", 16, 3, 1, $rate, 4 * $rate, 4, 32),
    "fact", pack("VV", 4, scalar @samples),
    "data", pack("V", length $data), $data;
  close($f) or die "$path: $!";
'
render_controls="-c gain 8 -c bright 1 -c treble 7"

# Mounts what a running system has under the root: /proc of this PID
# namespace, a minimal /dev with its own pseudo-terminals and a tmpfs
# /dev/shm (jackd keeps its shared memory there), a tmpfs /tmp, and the kept
# apt caches. All vanish with the namespace.
mount_system() {
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount -t tmpfs -o mode=755,nosuid dev "$root/dev"
  for node in null zero full random urandom tty; do
    : >"$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
  mount --bind "$debs" "$root/var/cache/apt/archives"
  mount --bind "$lists" "$root/var/lib/apt/lists"
  # A copy, not a link: the host's may point into its own /run.
  rm -f "$root/etc/resolv.conf"
  cat /etc/resolv.conf >"$root/etc/resolv.conf"
  # debootstrap writes no /etc/hosts; an installed machine names localhost there.
  if [ ! -e "$root/etc/hosts" ]; then
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
  fi
}

# Names the processes still running once the last step is over; they are
# killed with the namespace when this shell, its PID 1, exits.
report_leftovers() {
  left=""
  for dir in "$root"/proc/[0-9]*; do
    pid=${dir##*/}
    [ "$pid" != 1 ] || continue
    read -r stat <"$dir/stat" 2>/dev/null || continue
    state=${stat##*) }
    state=${state%% *}
    [ "$state" != Z ] || continue
    read -r comm <"$dir/comm" 2>/dev/null || continue
    left="$left $pid:$comm"
  done
  if [ -n "$left" ]; then
    say "$situation: still running as the situation ends, killed now:$left" | tee -a "$logs/$situation-leftovers.log"
  fi
}

in_situation() {
  situation=$1
  title=$2
  steps_file=$logs/$situation.steps
  root=$copy/root

  # The fresh copy: the pristine root under a writable overlay, or where
  # overlays cannot be mounted, a full copy of it.
  mkdir -p "$copy/upper" "$copy/work" "$root"
  if mount -t overlay overlay -o "lowerdir=$pristine,upperdir=$copy/upper,workdir=$copy/work" "$root" 2>/dev/null
  then
    say "$situation: fresh copy of the root: an overlay on it"
  else
    say "$situation: fresh copy of the root: copying it (no overlay here)"
    cp -a "$pristine/." "$root/"
  fi
  mount_system

  check_step clone clone
  case $situation in
    a)
      run_step "apt-get install make" \
        "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends make"
      run_step "make demo" "make demo"
      check_step "demo files" check_demo_files
      run_step "make check-native" "make check-native"
      ;;
    b)
      run_step "apt-get install g++ cmake libgtest-dev make" \
        "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends g++ cmake libgtest-dev make"
      run_step "make demo" "make demo"
      check_step "demo files" check_demo_files
      ;;
    p)
      run_step "apt-get install g++ make cmake lv2-dev" \
        "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends g++ make cmake lv2-dev"
      run_step "cmake without tests" \
        "cmake -S . -B build -DFERNWICK_TESTS=OFF && cmake --build build -j \$(nproc) &&
         DESTDIR=/tmp/stage cmake --install build --prefix /usr &&
         for f in manifest.ttl fernwick.ttl presets.ttl modgui.ttl modgui/icon-fernwick.html fernwick.so LICENSE; do
           test -s /tmp/stage/usr/lib/lv2/fernwick.lv2/\$f || { echo \"not installed: \$f\"; exit 1; }
         done"
      ;;
    c)
      rm -f "$out"/c-*
      mkdir -p "$root/tmp/debs"
      for deb in $debs_given; do
        cp "$deb" "$root/tmp/debs/"
      done
      chmod -R a+rX "$root/tmp/debs"
      run_step "apt-get install the packages" \
        "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/debs/*.deb lilv-utils"
      # The bundle as the Makefile's install target lays it out.
      run_step "bundle and copyright" \
        "for f in manifest.ttl fernwick.ttl presets.ttl modgui.ttl modgui/icon-fernwick.html fernwick.so; do
           test -s /usr/lib/lv2/fernwick.lv2/\$f || { echo \"missing or empty: /usr/lib/lv2/fernwick.lv2/\$f\"; exit 1; }
         done
         ls -l /usr/lib/lv2/fernwick.lv2/
         test -s /usr/share/doc/fernwick-lv2/copyright || { echo 'missing or empty: /usr/share/doc/fernwick-lv2/copyright'; exit 1; }
         ls -l /usr/share/doc/fernwick-lv2/"
      run_step "lv2ls" \
        "unset LV2_PATH; lv2ls | tee /tmp/lv2ls.txt; grep -Fqx '$uri' /tmp/lv2ls.txt || { echo 'lv2ls does not list $uri'; exit 1; }"
      printf '%s\n' "$make_input" >"$root/tmp/make-input.pl"
      run_step "lv2apply" \
        "perl /tmp/make-input.pl /tmp/c-input.wav &&
         unset LV2_PATH && lv2apply -i /tmp/c-input.wav -o /tmp/c-output.wav $render_controls '$uri'"
      check_step "copy the render out" copy_render
      if [ -n "$reference_lv2" ]; then
        check_step "compare with the build tree" compare_render
      fi
      ;;
  esac
  report_leftovers
}

if [ "${1:-}" = --in-situation ]; then
  shift
  in_situation "$@"
  exit 0
fi

# ---------------------------------------------------------------------------
# On the host.
# ---------------------------------------------------------------------------

[ "$(id -u)" -eq 0 ] || fail "must run as root (it makes chroots and mounts)"
for tool in unshare setpriv chroot mount git flock timeout; do
  command -v "$tool" >/dev/null 2>&1 || fail "needs $tool on this machine"
done

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
build=${1:-build-fresh}
mkdir -p "$build"
build=$(cd "$build" && pwd)
fresh=$build/fresh
pristine=$fresh/root
debs=$fresh/debs
lists=$fresh/apt-lists
logs=$fresh/logs
out=$fresh/out
mkdir -p "$debs" "$lists" "$logs"

repo=${FRESH_REPO:-$(dirname "$self")/..}
repo=$(git -C "$repo" rev-parse --show-toplevel) || fail "not a git repository: $repo"
commit=$(git -C "$repo" rev-parse --verify "${FRESH_COMMIT:-HEAD}^{commit}") ||
  fail "no such commit in $repo: ${FRESH_COMMIT:-HEAD}"
uri=$(git -C "$repo" show "$commit:CMakeLists.txt" | sed -n 's/^set(FERNWICK_URI "\(.*\)")$/\1/p')
[ -n "$uri" ] || fail "found no FERNWICK_URI in CMakeLists.txt at $commit"

debs_given=""
for deb in ${FRESH_DEBS:-}; do
  [ -f "$deb" ] || fail "FRESH_DEBS: no such file: $deb"
  debs_given="$debs_given $(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
done
reference_lv2=""
if [ -n "${FRESH_REFERENCE_LV2:-}" ]; then
  [ -d "$FRESH_REFERENCE_LV2" ] || fail "FRESH_REFERENCE_LV2: no such folder: $FRESH_REFERENCE_LV2"
  reference_lv2=$(cd "$FRESH_REFERENCE_LV2" && pwd)
  command -v lv2apply >/dev/null 2>&1 || fail "FRESH_REFERENCE_LV2 needs lv2apply (lilv-utils) on this machine"
fi
if [ -n "$debs_given" ]; then
  situations=${FRESH_SITUATIONS:-a b p c}
else
  situations=${FRESH_SITUATIONS:-a b p}
fi
for situation in $situations; do
  case $situation in
    a | b | p) ;;
    c) [ -n "$debs_given" ] || fail "situation c needs FRESH_DEBS" ;;
    *) fail "unknown situation '$situation' (a, b, p or c)" ;;
  esac
done

# One run at a time per build folder; a second one stops at once rather than
# waiting for the first. The lock's descriptor is inherited by everything the
# run starts, so it is held until the last of those processes has ended.
exec 9>"$fresh/lock"
flock -n 9 || fail "another check-fresh is running on $fresh (it holds $fresh/lock)"

# Runs a command in a new mount and PID namespace, in the background so that
# an interruption reaches the trap below at once. If this script dies, even
# by SIGKILL, unshare is killed (--pdeathsig); when unshare dies, so does the
# namespace's first process (--kill-child), and with it every other one.
ns_pid=""
copy=""
# in_namespace LOG COMMAND...: LOG takes the output, "-" leaves it on ours.
in_namespace() {
  ns_log=$1
  shift
  if [ "$ns_log" = - ]; then
    setpriv --pdeathsig KILL -- unshare --mount --pid --fork --kill-child --mount-proc "$@" </dev/null &
  else
    setpriv --pdeathsig KILL -- unshare --mount --pid --fork --kill-child --mount-proc "$@" </dev/null \
      >"$ns_log" 2>&1 &
  fi
  ns_pid=$!
  ns_status=0
  wait "$ns_pid" || ns_status=$?
  ns_pid=""
  return "$ns_status"
}

# child_of PID: a child process of PID, read from /proc.
child_of() {
  for dir in /proc/[0-9]*; do
    read -r stat <"$dir/stat" 2>/dev/null || continue
    # The fields after the command name, in parentheses: state, parent.
    stat=${stat##*) }
    stat=${stat#* }
    if [ "${stat%% *}" = "$1" ]; then
      echo "${dir#/proc/}"
      return 0
    fi
  done
}

cleanup() {
  if [ -n "$ns_pid" ]; then
    # The namespace's first process, and the namespace it is PID 1 of.
    ns_init=$(child_of "$ns_pid")
    ns_link=""
    [ -z "$ns_init" ] || ns_link=$(readlink "/proc/$ns_init/ns/pid" 2>/dev/null || true)
    kill -KILL "$ns_pid" 2>/dev/null || true
    wait "$ns_pid" 2>/dev/null || true
    # Killed processes take a while to go: the kernel lets the first one end
    # only after all the others, so once it has, nothing is left in there.
    waited=0
    while [ -n "$ns_link" ] && [ "$(readlink "/proc/$ns_init/ns/pid" 2>/dev/null)" = "$ns_link" ]; do
      if [ "$waited" -ge 120 ]; then
        say "the namespace's processes had not ended 120 s after being killed; removing the copy all the same"
        break
      fi
      [ "$waited" -gt 0 ] || say "waiting (120 s at most) for the namespace's processes to end"
      sleep 1
      waited=$((waited + 1))
    done
  fi
  # The namespace's mounts were never visible here, so this removes only the
  # copy's own files.
  if [ -n "$copy" ] && [ -d "$copy" ]; then
    rm -rf --one-file-system "$copy"
  fi
}
trap cleanup EXIT
trap 'say "interrupted"; exit 130' INT
trap 'say "terminated"; exit 143' TERM HUP

times=$logs/times.txt
: >"$times"
# time_line LABEL SECONDS RESULT
time_line() { printf '  %-56s %6s s  %s\n' "$1" "$2" "$3" >>"$times"; }

# --- The pristine root, made once ------------------------------------------
# debootstrap works in a folder of its own, in a namespace of its own (its
# mounts of /proc and /sys inside the target vanish with it), and the folder
# is renamed to root/ only once it is complete: root/ is never half made.
# A run killed outright (SIGKILL) leaves its folder behind: a half-made root
# or a situation's copy. Holding the lock, nothing else is using them.
started=$(date +%s)
removed=""
for stale in "$fresh"/root.new-* "$fresh"/copy-*; do
  [ -e "$stale" ] || continue
  say "removing $stale, left by an interrupted run"
  rm -rf --one-file-system "$stale"
  removed=yes
done
[ -z "$removed" ] || time_line "remove what an interrupted run left" "$(( $(date +%s) - started ))" ok
if [ -d "$pristine" ]; then
  say "fresh root: kept from $(cat "$fresh/root.made" 2>/dev/null || echo 'an earlier run')"
  time_line "debootstrap (kept from an earlier run)" 0 ok
else
  command -v debootstrap >/dev/null 2>&1 || fail "needs debootstrap on this machine"
  [ -f "$keyring" ] || fail "needs $keyring (debian-archive-keyring) to check the archive's signatures"
  copy=$(mktemp -d "$fresh/root.new-XXXXXX")
  chmod 755 "$copy"
  say "fresh root: debootstrap --variant=minbase $suite (log: $logs/debootstrap.log) ..."
  started=$(date +%s)
  status=0
  in_namespace "$logs/debootstrap.log" timeout --kill-after=30 "$debootstrap_timeout" \
    debootstrap --variant=minbase --keyring="$keyring" --cache-dir="$debs" "$suite" "$copy" "$mirror" ||
    status=$?
  seconds=$(( $(date +%s) - started ))
  if [ "$status" -ne 0 ]; then
    [ "$status" -ne 124 ] || echo "check-fresh: did not finish within $debootstrap_timeout s" >>"$logs/debootstrap.log"
    tail -n 40 "$logs/debootstrap.log" | sed 's/^/  | /' >&2
    fail "debootstrap failed (exit $status) after $seconds s; log: $logs/debootstrap.log"
  fi
  # The archive's three suites, as on this machine.
  rm -f "$copy/etc/apt/sources.list"
  cat >"$copy/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security_mirror
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  rm -f "$copy"/var/cache/apt/archives/*.deb
  mv "$copy" "$pristine"
  copy=""
  date -u '+%Y-%m-%d %H:%M UTC' >"$fresh/root.made"
  say "fresh root: made in $seconds s"
  time_line "debootstrap --variant=minbase $suite" "$seconds" ok
fi

# --- The situations --------------------------------------------------------
# What the script needs inside each namespace, where it runs itself anew.
export pristine debs lists logs out repo commit uri debs_given reference_lv2 step_timeout
say "checking $commit from $repo"
failed=""
for situation in $situations; do
  case $situation in
    a) title="only make preinstalled" ;;
    b) title="g++, cmake, libgtest-dev and make preinstalled" ;;
    p) title="a packager's build: g++, make, cmake and lv2-dev only, no tests" ;;
    c) title="the packages installed" ;;
  esac
  rm -f "$logs/$situation".steps "$logs/$situation"-*.log
  : >"$logs/$situation.steps"
  say "situation $situation: $title"
  copy=$(mktemp -d "$fresh/copy-$situation-XXXXXX")
  started=$(date +%s)
  status=0
  export copy
  in_namespace - sh "$self" --in-situation "$situation" "$title" || status=$?
  removing=$(date +%s)
  rm -rf --one-file-system "$copy"
  copy=""
  ended=$(date +%s)
  seconds=$((ended - started))
  while IFS='|' read -r step step_seconds result; do
    time_line "$situation  $step" "$step_seconds" "$result"
  done <"$logs/$situation.steps"
  time_line "$situation  remove the copy" "$((ended - removing))" ok
  if [ "$status" -eq 0 ]; then
    time_line "$situation  total: $title" "$seconds" ok
  else
    time_line "$situation  total: $title" "$seconds" FAILED
    failed="$failed $situation"
    # A failed step has said so; with none, setting up the copy failed.
    if ! grep -qv '|ok$' "$logs/$situation.steps"; then
      say "situation $situation failed outside its steps, setting up its copy of the root (exit $status; see above)" >&2
    fi
  fi
done

echo
say "time taken (also in $times):"
cat "$times"
if [ -n "$failed" ]; then
  fail "failed:$failed (logs in $logs)"
fi
case " $situations " in
  *" c "*)
    if [ -z "$reference_lv2" ]; then
      say "situation c's render: $out/c-output.wav; the same through the build tree's bundle:"
      say "  LV2_PATH=BUILD/lv2 lv2apply -i $out/c-input.wav -o reference.wav $render_controls $uri"
      say "  cmp reference.wav $out/c-output.wav"
    fi
    ;;
esac
say "all passed"
