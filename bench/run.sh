#!/usr/bin/env bash
# The benchmark, in one command: the installer's engine (A) against the bare queue work (B).
#
# Builds everything into its own build folder, makes a private Wine prefix there, generates
# three products and a HotSync folder with the stand-in libraries, then for each product runs
# A and B in turn, several rounds each, every run starting from empty queue folders, and prints
# the medians, the ratios and the size of Setup.exe.
#
#   bench/run.sh [--profile]        --profile: also where A's time goes, per product
# Environment: QUEMBOS_BENCH_BUILD (build folder, default build-bench), BENCH_ROUNDS (7),
# BENCH_CPU (the one CPU that Wine and the programs run on, default the last; "none": any).
#
# Every Windows call that needs the wineserver is a round trip between two processes. Left to
# the scheduler, the two sit on different cores and each trip waits for a sleeping core to
# wake: 10 to 80 microseconds on a virtual machine, against about 4 on one core. Pinned to one
# CPU, the figures measure the work rather than the wake-ups.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BENCH_BUILD:-$root/build-bench}"
rounds="${BENCH_ROUNDS:-7}"
profile=0
[ "${1:-}" = "--profile" ] && profile=1

bash scripts/setup.sh
if ! command -v python3 >/dev/null; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends python3 >/dev/null
fi
cmake --preset mingw -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null

cpu="${BENCH_CPU:-$(($(nproc) - 1))}"
pin=()
[ "$cpu" = none ] || pin=(taskset -c "$cpu")

source scripts/wine-env.sh
quembos_wine_prefix "$build/wineprefix"
quembos_wine_stop
"${pin[@]}" bash -c 'source scripts/wine-env.sh; quembos_wine_start'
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
# product at about a hundred entries; the large product grows by files instead.
sizes=(small:10:20:500000 medium:100:200:5000000 large:100:2000:50000000)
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
  "${pin[@]}" wine "$build/bin/bench_engine.exe" "$@" "$hotsync_win" \
    "$(win "$data/$name/Setup.ini")" "$(win "$data/$name.plan")" </dev/null | tr -d '\r'
}
run_b() {
  empty_queues
  "${pin[@]}" wine "$build/bin/bench_baseline.exe" "$@" "$(win "$data/$name.plan")" \
    </dev/null | tr -d '\r'
}

results="$build/bench-results.txt"
: >"$results"
for s in "${sizes[@]}"; do
  IFS=: read -r name _ <<<"$s"
  run_a >/dev/null  # warm the page cache and Wine's own start-up paths
  run_b >/dev/null
  for ((r = 1; r <= rounds; r++)); do
    # Rotate who goes first, so that a drift over the run favours none of them.
    # B+ is B with the uninstall's deletions that find nothing (see bench_baseline.cpp).
    runs=(run_a run_b "run_b --attempts")
    for ((k = 0; k < 3; k++)); do
      line=$(${runs[(r + k) % 3]})  # a run that fails ends the benchmark
      echo "$name $line" >>"$results"
    done
  done
  if ((profile)); then
    echo "== where A's time goes: $name"
    run_a --profile | grep -v '^A '
  fi
done
empty_queues

setup="$build/bin/Setup.exe"
imports=$(i686-w64-mingw32-objdump -p "$setup" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
python3 bench/summary.py "$build/bench-products.txt" "$results" "$rounds" "$(nproc)" "$cpu" "$(wine --version)" \
  "$(stat -c %s "$setup")" "$(stat -c %s resources/picture.bmp)" "$imports"
