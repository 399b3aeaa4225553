#!/usr/bin/env bash
# The benchmark, in one command: the installer's engine (A) against the bare queue work (B),
# against that work with the configuration reads the file format prescribes (B'), against the
# library calls, own file calls and reads that the engine must make (B''), and Setup.exe
# against a peer, an NSIS installer of the same files, and against programs that only show a
# dialog.
#
# Builds everything into its own build folder, makes a private Wine prefix there, generates
# four products and a HotSync folder with the stand-in libraries, then for each product runs
# A, B, B+, B', B+' and B'' twice in turn, several rounds each, every run starting from empty
# queue folders. Then per product it builds the NSIS installer and launches Setup.exe and it in
# turn, to the first dialog and Cancel (with the floor programs beside the small product), and
# through Install to their end. Prints the medians, the ratios, the sizes, and summary lines
# for scripts:
#   ratio small install 1.023 uninstall 1.041          A/B' and A/B+'
#   ratio small engine install 1.012 uninstall 1.004   A/B''
#   ratio peer small startup 0.98 install 0.95         Setup.exe / the NSIS installer
#   ratio startup 1.08                                 Setup.exe / the floor program
#
#   bench/run.sh [--profile]        --profile: also where A's time goes, per product
# Environment: QUEMBOS_BENCH_BUILD (build folder, default build-bench), BENCH_ROUNDS (15),
# BENCH_STARTUP_ROUNDS (15, also the installs of Setup.exe and the peer), BENCH_CPU (the one
# CPU that everything runs on; default the one least busy over a second before the run;
# "none": any).
#
# Every Windows call that needs the wineserver is a round trip between two processes. Left to
# the scheduler, the two sit on different cores and each trip waits for a sleeping core to
# wake: 10 to 80 microseconds on a virtual machine, against about 4 on one core. Pinned to one
# CPU, the figures measure the work rather than the wake-ups. The X server (Xvfb, for the
# dialogs) is pinned with them: each window call is a round trip to it as well.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BENCH_BUILD:-$root/build-bench}"
rounds="${BENCH_ROUNDS:-15}"
startup_rounds="${BENCH_STARTUP_ROUNDS:-15}"
profile=0
measure=0
for arg in "$@"; do
  case "$arg" in
    --profile) profile=1 ;;
    --measure) measure=1 ;;  # inside the X server, pinned: what the run below starts
    *) echo "usage: bench/run.sh [--profile]" >&2; exit 2 ;;
  esac
done
if ((!measure)); then
  bash scripts/setup.sh
  # The peer is built with Debian's NSIS; the display is checked with xdpyinfo. Neither is
  # the project's own need, so the benchmark installs them.
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  missing=()
  command -v python3 >/dev/null || missing+=(python3)
  command -v makensis >/dev/null || missing+=(nsis)
  command -v xdpyinfo >/dev/null || missing+=(x11-utils)
  if ((${#missing[@]})); then
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  cmake --preset mingw -B "$build" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" >/dev/null
  # Counted here: inside, pinned, nproc sees one CPU.
  export BENCH_CORES="$(nproc)"
  # By default the CPU that was least busy just before: on a machine that others share, a
  # build on the pinned CPU would take its turns from the programs being timed.
  export BENCH_CPU="${BENCH_CPU:-$(python3 bench/quiet_cpu.py)}"
  pin=()
  [ "$BENCH_CPU" = none ] || pin=(taskset -c "$BENCH_CPU")
  # Everything from here on (Xvfb, the wineserver, the programs) inherits the one CPU.
  exec "${pin[@]}" bash "$0" --measure "$@"
fi

# An X server of our own, on a display that no one else has: a number whose lock file or
# socket exists is taken (perhaps by a server that is starting), and the server must answer
# before anything is timed. A server that cannot get the number (another took it meanwhile)
# ends at once, and the next number is tried.
xvfb_pid=""
stop_all() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap stop_all EXIT
for ((n = 140; n < 400; n++)); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  for ((w = 0; w < 100; w++)); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    xdpyinfo -display ":$n" >/dev/null 2>&1 && break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && xdpyinfo -display ":$n" >/dev/null 2>&1; then
    export DISPLAY=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { echo "no free X display" >&2; exit 1; }

# The prefix, made whole when it is not by the toolkit's one rule (windows left to Wine, not
# to a window manager: under Xvfb a closing window would otherwise wait about two seconds),
# and Wine's environment for it.
env=$(python3 -B -I toolkit/maint.py prefix "$build/wineprefix" --env --tool bench) || exit 3
eval "$env"
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true
wine wineboot </dev/null >/dev/null 2>&1
load_start=$(uptime)

data="$build/bench-data"
hotsync="$data/hotsync"
rm -rf "$data"
mkdir -p "$hotsync"
cp "$build/bin/InstAide.dll" "$build/bin/UserData.dll" "$hotsync/"
win() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
hotsync_win=$(win "$hotsync")
user="$hotsync/Alice"

# One HotSync user with three storage slots. The stand-ins' call log is a cost the real
# libraries do not have: it is off.
cat >"$hotsync/HotSync.ini" <<'INI'
[InstAide]
Version=5.2
[UserData]
Version=5.2
[Users]
Count=1
[User0]
Name=Alice
Id=1001
Folder=Alice
Slots=11 12 13
SlotCount=3
[Log]
Enabled=0
INI

# name:entries:files:bytes. The "Files" list holds at most 259 characters, which caps a
# product at about a hundred entries; the large product grows by files instead. tiny-files
# copies 1,000 empty files: its floor is almost all per-call cost, where the engine's own work
# per file would show.
sizes=(small:10:20:500000 medium:100:200:5000000 large:100:2000:50000000
  tiny-files:100:1000:0)
for s in "${sizes[@]}"; do
  IFS=: read -r name entries files bytes <<<"$s"
  python3 bench/gen_product.py --out "$data/$name" --win-out "$(win "$data")\\$name" \
    --hotsync-win "$hotsync_win" --entries "$entries" --files "$files" --bytes "$bytes" \
    --user Alice --user-id 1001 --slots 11,12,13
done >"$build/bench-products.txt"

empty_queues() {
  rm -rf "$user"
  mkdir -p "$user/Install" "$user/Tapwave Install/Slot-Internal" \
    "$user/Tapwave Install/Slot-SD" "$user/Tapwave Install/Slot-SD-2"
}
run_a() {
  empty_queues
  wine "$build/bin/bench_engine.exe" "$@" "$hotsync_win" \
    "$(win "$data/$name/Setup.ini")" "$(win "$data/$name.plan")" </dev/null | tr -d '\r'
}
run_b() {
  empty_queues
  wine "$build/bin/bench_baseline.exe" "$@" "$(win "$data/$name.plan")" \
    </dev/null | tr -d '\r'
}
run_c() {
  empty_queues
  wine "$build/bin/bench_calls.exe" "$@" "$hotsync_win" "$(win "$data/$name.plan")" \
    </dev/null | tr -d '\r'
}

results="$build/bench-results.txt"
: >"$results"
for s in "${sizes[@]}"; do
  IFS=: read -r name _ <<<"$s"
  # Warm the page cache and Wine's own start-up paths. The engine's run is profiled, which
  # also checks that its reads of Setup.ini, its library calls and its own file calls are the
  # plan's, the ones B', B+' and B'' replay.
  if ! out=$(run_a --profile 2>&1); then
    echo "$out" >&2
    exit 1
  fi
  run_b --attempts --reads >/dev/null
  run_c >/dev/null
  for ((r = 1; r <= rounds; r++)); do
    # Rotate who goes first, so that a drift over the run favours none of them.
    # B+ is B with the uninstall's deletions that find nothing (see bench_baseline.cpp);
    # B' and B+' are B and B+ with the configuration reads; B'' the engine's calls alone, made
    # twice a round: the two show how far apart the same work lies in this run.
    runs=(run_a run_b "run_b --attempts" "run_b --reads" "run_b --attempts --reads" run_c
      "run_c --as B''2")
    for ((k = 0; k < 7; k++)); do
      line=$(${runs[(r + k) % 7]})  # a run that fails ends the benchmark
      echo "$name $line" >>"$results"
    done
  done
  if ((profile)); then
    echo "== where A's time goes: $name"
    run_a --profile | grep -v '^A '
  fi
done
empty_queues

# Setup.exe against its peer, per product: Setup.exe beside the product's Setup.ini, finding the
# HotSync folder above through the registry as it would HotSync Manager's, and the NSIS
# installer of the same files. Start-up: launch, first dialog, Cancel; beside the small product
# also the floor program and the floor built with Setup.exe's own options dialog
# (floor_options.exe), which show how much of the time is that dialog. Install: launch,
# Install, Setup.exe's result dialog closed, the end of the process, from empty queues.
cp "$build/bin/floor_dialog.exe" "$build/bin/floor_options.exe" "$data/"
wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath /t REG_SZ \
  /d "$hotsync_win" /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Preferences' /v LastUserName \
  /t REG_SZ /d Alice /f </dev/null >/dev/null 2>&1
sizes_file="$build/bench-shipped.txt"
: >"$sizes_file"
for s in "${sizes[@]}"; do
  IFS=: read -r name _ <<<"$s"
  makensis -V1 "$data/$name.nsi" >/dev/null
  # What the author ships: the release zip (Setup.exe, Setup.ini and the files an install
  # reads), against the NSIS installer.
  QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 bash scripts/quembos release "$data/$name" \
    "$data/release-$name" >/dev/null
  echo "$name zip=$(stat -c %s "$data/release-$name/Quembos Bench.zip") nsis=$(stat -c %s "$data/$name-nsis.exe")" >>"$sizes_file"
  cp "$build/bin/Setup.exe" "$data/$name/"
  floors=()
  if [ "$name" = small ]; then
    floors=("floor=$(win "$data/floor_dialog.exe")" "options=$(win "$data/floor_options.exe")")
  fi
  # A cancelled NSIS installer ends with 1.
  wine "$build/bin/bench_startup.exe" "$startup_rounds" "Setup=$(win "$data/$name/Setup.exe")" \
    "peer=$(win "$data/$name-nsis.exe")|1" "${floors[@]}" </dev/null | tr -d '\r' |
    sed "s/^/startup-$name /" >>"$results"
  wine "$build/bin/bench_startup.exe" --install "$(win "$user")" "$startup_rounds" \
    "Setup=$(win "$data/$name/Setup.exe")" "peer=$(win "$data/$name-nsis.exe")" </dev/null |
    tr -d '\r' | sed "s/^/install-$name /" >>"$results"
done
empty_queues

setup="$build/bin/Setup.exe"
imports=$(i686-w64-mingw32-objdump -p "$setup" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
python3 bench/summary.py "$build/bench-products.txt" "$results" "$rounds" "$BENCH_CORES" "$BENCH_CPU" \
  "$(wine --version)" "$(stat -c %s "$setup")" "$(stat -c %s resources/picture.bmp)" "$imports" \
  "$startup_rounds" "$sizes_file" "$load_start" "$(uptime)"
