#!/usr/bin/env bash
# The benchmark, in one command: the installer's engine (A) against the bare queue work (B),
# against that work with the configuration reads the file format prescribes (B'), and the
# installer's start-up against a program that only shows one dialog.
#
# Builds everything into its own build folder, makes a private Wine prefix there, generates
# four products and a HotSync folder with the stand-in libraries, then for each product runs
# A, B, B+, B' and B+' in turn, several rounds each, every run starting from empty queue
# folders; then launches Setup.exe to its options dialog and cancels it, in turn with the floor
# program. Prints the medians, the ratios, the size of Setup.exe, and one summary line per
# product and for the start-up ("ratio small install 1.023 uninstall 1.041", "ratio startup
# 1.08") for scripts.
#
#   bench/run.sh [--profile]        --profile: also where A's time goes, per product
# Environment: QUEMBOS_BENCH_BUILD (build folder, default build-bench), BENCH_ROUNDS (15),
# BENCH_STARTUP_ROUNDS (15), BENCH_CPU (the one CPU that everything runs on; default the one
# least busy over a second before the run; "none": any).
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
  if ! command -v python3 >/dev/null; then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get install -y -qq --no-install-recommends python3 >/dev/null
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
  exec "${pin[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --measure "$@"
fi

source scripts/wine-env.sh
quembos_wine_prefix "$build/wineprefix"
quembos_wine_stop
quembos_wine_start
trap quembos_wine_stop EXIT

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
    --hotsync-win "$hotsync_win" --entries "$entries" --files "$files" --bytes "$bytes"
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

results="$build/bench-results.txt"
: >"$results"
for s in "${sizes[@]}"; do
  IFS=: read -r name _ <<<"$s"
  # Warm the page cache and Wine's own start-up paths. The engine's run is profiled, which
  # also checks that its reads of Setup.ini are the plan's, the ones B' and B+' replay.
  if ! out=$(run_a --profile 2>&1); then
    echo "$out" >&2
    exit 1
  fi
  run_b --attempts --reads >/dev/null
  for ((r = 1; r <= rounds; r++)); do
    # Rotate who goes first, so that a drift over the run favours none of them.
    # B+ is B with the uninstall's deletions that find nothing (see bench_baseline.cpp);
    # B' and B+' are B and B+ with the configuration reads.
    runs=(run_a run_b "run_b --attempts" "run_b --reads" "run_b --attempts --reads")
    for ((k = 0; k < 5; k++)); do
      line=$(${runs[(r + k) % 5]})  # a run that fails ends the benchmark
      echo "$name $line" >>"$results"
    done
  done
  if ((profile)); then
    echo "== where A's time goes: $name"
    run_a --profile | grep -v '^A '
  fi
done
empty_queues

# Start-up: Setup.exe beside the small product's Setup.ini, finding the HotSync folder above
# through the registry as it would HotSync Manager's, against the floor program; and against
# the floor built with Setup.exe's own options dialog (floor_options.exe), which shows how much
# of the difference is that dialog.
cp "$build/bin/Setup.exe" "$data/small/"
cp "$build/bin/floor_dialog.exe" "$build/bin/floor_options.exe" "$data/"
wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath /t REG_SZ \
  /d "$hotsync_win" /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Preferences' /v LastUserName \
  /t REG_SZ /d Alice /f </dev/null >/dev/null 2>&1
wine "$build/bin/bench_startup.exe" "$startup_rounds" "Setup=$(win "$data/small/Setup.exe")" \
  "floor=$(win "$data/floor_dialog.exe")" "options=$(win "$data/floor_options.exe")" </dev/null | tr -d '\r' | sed 's/^/startup /' >>"$results"

setup="$build/bin/Setup.exe"
imports=$(i686-w64-mingw32-objdump -p "$setup" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
python3 bench/summary.py "$build/bench-products.txt" "$results" "$rounds" "$BENCH_CORES" "$BENCH_CPU" \
  "$(wine --version)" "$(stat -c %s "$setup")" "$(stat -c %s resources/picture.bmp)" "$imports" \
  "$startup_rounds"
