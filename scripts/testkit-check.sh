#!/usr/bin/env bash
# Proves the test kit as a Windows machine would run it, wherever it was built and unpacked:
# copies this checkout (its files as they are, uncommitted changes included) below a deep
# folder with blanks, builds the kit there and packs it, unpacks the zip below a user's folder
# with blanks (C:\users\Maintainer of Quembos\Downloads) in Wine prefixes that have no drive
# but C: (so no Linux path can be reached), and runs `wine cmd /c run-tests.cmd` there, with
# Wine set to each version. Passes when every run ends with "N passed, 0 failed" and the
# prefix is left as it was found: the same HotSync keys (a user's in the first version, none in
# the others) and no file outside the kit. The first version also shows the restore after a
# run that was killed half way.
#   QUEMBOS_BUILD          the build folder, which holds this check's files (default: build)
#   QUEMBOS_KIT_VERSIONS   the Windows versions (default: "winxp win10 win10-64", the last a
#                          64-bit prefix: quembos_wine_variant in scripts/wine-pool.sh), run
#                          side by side
# Each version's prefix and the copy's build are made once in the build folder and reused; each
# run has its own wineserver and its own Xvfb display. Reads no standard input; says why it
# failed on stdout.
# Exit codes: 0 the kit passed; 1 it failed in a version, or a program of it would not start on
# Windows XP; 2 the kit's folder was refused; 3 the copy could not be built or the kit packed, or
# no display could be started.
set -uo pipefail
# The tests are written for code page 1252, which Wine takes from the locale: the caller's
# own locale must not change them (the cases under code page 932 set theirs).
export LC_ALL=C.UTF-8
unset LANGUAGE
exec </dev/null 2>&1
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"
versions="${QUEMBOS_KIT_VERSIONS:-winxp win10 win10-64}"
# quembos_maint (the toolkit's guard and Wine prefix rule) and quembos_wine_variant.
source scripts/wine-pool.sh
unset DISPLAY
# The prefix's own wineserver for a run, and its end.
wine_start() {
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may already serve this prefix
  wine wineboot </dev/null >/dev/null 2>&1
}
wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

work="$build/kitcheck"
mkdir -p "$work"

# The copy of the checkout that the kit is built from: no test may depend on where the sources
# or the build lie, nor on a blank in their path. Its build folder is kept from one check to
# the next (the sources keep their times, so only what changed is built again).
# The folder that holds the copy is this check's own, marked: nothing else in it is removed.
copies="$work/checkout"
copy="$copies/Quembos Installer sources/as a maintainer checked them out/into a folder with blanks/quembos installer"
quembos_maint outdir take testkit-check "$copies" --adopt "Quembos Installer sources" \
  --adopt build-kept >/dev/null || exit
copy_checkout() {
  local kept=build-kept
  quembos_maint outdir clear testkit-check "$copies" "$kept" || return 1
  [ ! -d "$copy/build" ] || mv "$copy/build" "$copies/$kept" || return 1
  quembos_maint outdir clear testkit-check "$copies" "Quembos Installer sources" || return 1
  mkdir -p "$copy" || return 1
  [ ! -d "$copies/$kept" ] || mv "$copies/$kept" "$copy/build" || return 1
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' name; do [ ! -e "$root/$name" ] || printf '%s\0' "$name"; done |
    tar -C "$root" --null -T - -cf - | tar -C "$copy" -xf -
}
# Builds the copy and packs its kit; the prefixes are made meanwhile. Ends in $work/pack.status.
pack() {
  copy_checkout || { echo "testkit-check: cannot copy the checkout to $copy"; return 3; }
  if ! (cd "$copy" && unset QUEMBOS_BUILD && cmake --preset mingw && cmake --build build) \
    >"$work/copy-build.log" 2>&1; then
    tail -40 "$work/copy-build.log"
    echo "testkit-check: the copy in $copy does not build ($work/copy-build.log)"
    return 3
  fi
  local status=0
  (unset QUEMBOS_BUILD && QUEMBOS_SKIP_BUILD=1 bash "$copy/scripts/testkit.sh" "$work/out") \
    >"$work/pack.log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    cat "$work/pack.log"
    echo "testkit-check: cannot pack the kit (testkit.sh: exit $status)"
    return $status
  fi
  tail -1 "$work/pack.log"
}
rm -f "$work/pack.status"
(pack >"$work/pack.result" 2>&1; echo $? >"$work/pack.status") &
pack_job=$!
# packed: waits for the kit; fails when it could not be had.
packed() {
  while [ ! -f "$work/pack.status" ]; do sleep 0.5; done
  [ "$(cat "$work/pack.status")" = 0 ]
}

# A display of our own: the numbers that a lock or socket of another server (or a stale one of a
# server killed before) holds are skipped, and one counts only once its server answers.
xvfb_pids=()
stop_displays() {
  for pid in "${xvfb_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${xvfb_pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap stop_displays EXIT
next_display=170
start_display() {  # sets display
  local n pid tries
  for ((n = next_display; n < 400; n++)); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb-$n.log" 2>&1 &
    pid=$!
    for ((tries = 0; tries < 100; tries++)); do
      kill -0 "$pid" 2>/dev/null || break
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then
        xvfb_pids+=("$pid")
        display=":$n"
        next_display=$((n + 1))
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "testkit-check: display :$n did not come up, trying the next"
  done
  echo "testkit-check: no display could be started"
  return 1
}

# Where a maintainer unpacks the kit: a user's downloads, with blanks in the path.
kit_parent='users/Maintainer of Quembos/Downloads'

# The prefix for a version, made once: a 32-bit prefix (64-bit for a name ending in -64, with
# its WoW64 system folder) by the toolkit's rule, with Wine set to the version, then every
# drive but C: removed, the user's folders that Wine links to the Linux home made plain, and
# the maintainer's downloads folder. One that was cut short in all that is made anew.
make_prefix() {
  local version=$1 prefix=$2
  [ -f "$prefix/.kit-ready" ] && return 0
  rm -rf "$prefix"
  quembos_wine_variant "$version"
  quembos_maint prefix "$prefix" --arch "$QUEMBOS_WINEARCH" --tool "$version" || return 1
  wine winecfg /v "$QUEMBOS_WINECFG_VERSION" </dev/null >/dev/null 2>&1
  wineserver -w
  local link
  for link in "$prefix"/dosdevices/*; do
    [ "$(basename "$link")" = c: ] || rm -f "$link"
  done
  find "$prefix/drive_c" -type l | while IFS= read -r link; do
    rm -f "$link" && mkdir -p "$link"
  done
  mkdir -p "$prefix/drive_c/$kit_parent"
  touch "$prefix/.kit-ready"
}

# Wine maps drive letters (and serial ports, which lead to no file) in dosdevices: C: alone may be
# there, and C: must lie inside the prefix.
only_drive_c() {
  local drives
  drives=$(ls "$2/dosdevices" | grep -E '^[a-z]::?$' | grep -vx 'c:')
  if [ -n "$drives" ] || [ "$(readlink "$2/dosdevices/c:")" != ../drive_c ]; then
    echo "$1: the prefix maps more drives than its own C: ($(ls "$2/dosdevices" | tr '\n' ' '))"
    return 1
  fi
}

# The value that stands for a HotSync user's in the prefix, or nothing.
desktop_path() {
  wine reg query 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath </dev/null 2>/dev/null |
    tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'
}

# A run killed half way (here: the whole prefix, as a machine turned off) leaves the HotSync
# value changed; the next run puts it back before it starts.
check_cut_short() {
  local version=$1 kit=$2 registry_before=$3 log="$work/$1-cut.log" tries
  (cd "$kit" && timeout 300 wine cmd /c run-tests.cmd install_e2e_tests) >"$log" 2>&1 &
  local run=$!
  for ((tries = 0; tries < 600; tries++)); do
    [ "$(desktop_path)" != 'C:\Palm' ] && break
    sleep 0.1
  done
  wineserver -k </dev/null >/dev/null 2>&1
  wait $run 2>/dev/null
  wine_start
  local left
  left=$(desktop_path)
  if [ "$left" = 'C:\Palm' ]; then
    echo "$version: the run was not caught with the value changed (the kill came too late)"
    return 1
  fi
  (cd "$kit" && timeout 300 wine cmd /c run-tests.cmd startup_tests) >"$log" 2>&1
  if ! grep -q 'An earlier run did not finish' "$log" || [ "$(registry_state)" != "$registry_before" ]; then
    echo "$version: after a run cut short (DesktopPath left as $left) the next did not put it back:"
    tr -d '\r' <"$log" | sed 's/^/  /'
    diff <(echo "$registry_before") <(registry_state) | sed 's/^/  /'
    return 1
  fi
  echo "$version: a run killed half way left DesktopPath as $left; the next run put it back"
}

# What the kit must leave as it found it: the keys that the tests change, and every file of
# drive C: outside the kit's folder (Wine's temporary folders included).
registry_state() {
  local key
  for key in 'HKCU\Software\U.S. Robotics' 'HKCU\Software\Quembos'; do
    echo "== $key"
    wine reg query "$key" /s </dev/null 2>/dev/null | tr -d '\r' | grep -v '^$' || true
  done
}
files_state() {
  (cd "$1/drive_c" && find . -path "./$kit_parent/quembos-tests" -prune -o -print | sort)
}

# check VERSION: runs the kit in that version's prefix; its lines go to $work/VERSION.log.
check() {
  local version=$1 display=$2
  local prefix="$work/prefix-$version" log="$work/$version.log"
  export DISPLAY="$display" HOME="$work/home"
  mkdir -p "$HOME"
  eval "$(quembos_maint env "$prefix")"
  make_prefix "$version" "$prefix" || { echo "$version: cannot make the prefix"; return 1; }
  wine_start
  only_drive_c "$version" "$prefix" || { wine_stop; return 1; }
  packed || { echo "$version: no kit to run"; wine_stop; return 1; }
  # One version meets a machine with a HotSync user, the other one without.
  if [ "$version" = "${versions%% *}" ]; then
    wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath /t REG_SZ \
      /d 'C:\Palm' /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Preferences' /v LastUserName \
      /t REG_SZ /d 'Someone' /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\U.S. Robotics' /f >/dev/null 2>&1
  fi
  wine reg delete 'HKCU\Software\Quembos' /f >/dev/null 2>&1
  local kit="$prefix/drive_c/$kit_parent/quembos-tests"
  rm -rf "$kit"
  (cd "$prefix/drive_c/$kit_parent" && unzip -q "$work/out/quembos-tests.zip") || {
    echo "$version: cannot unpack the zip"
    wine_stop
    return 1
  }
  local registry_before files_before status=0
  registry_before=$(registry_state)
  files_before=$(files_state "$prefix")

  local start=$SECONDS
  (cd "$kit" && timeout 1500 wine cmd /c run-tests.cmd) >"$log" 2>&1
  local rc=$?
  local last
  last=$(tr -d '\r' <"$log" | grep -v '^$' | tail -1)
  echo "$version: wine cmd /c run-tests.cmd ended with $rc in $((SECONDS - start)) s: $last"
  if [ $rc -ne 0 ] || ! [[ "$last" =~ ^[0-9]+\ passed,\ 0\ failed$ ]]; then
    echo "$version: the kit did not pass; its report:"
    tr -d '\r' <"$kit/report.txt" 2>/dev/null | sed 's/^/  /'
    status=1
  fi
  # The report names the Windows it ran on, 64-bit or not.
  local windows='32-bit Windows ('
  [[ "$version" != *-64 ]] || windows='64-bit Windows, the programs under WoW64 ('
  if ! tr -d '\r' <"$kit/report.txt" 2>/dev/null | grep -qF "$windows"; then
    echo "$version: report.txt does not say \"$windows...)\":"
    tr -d '\r' <"$kit/report.txt" 2>/dev/null | head -5 | sed 's/^/  /'
    status=1
  fi
  if [ "$(registry_state)" != "$registry_before" ]; then
    echo "$version: the registry keys differ after the run:"
    diff <(echo "$registry_before") <(registry_state) | sed 's/^/  /'
    status=1
  fi
  if [ "$(files_state "$prefix")" != "$files_before" ]; then
    echo "$version: files outside the kit's folder differ after the run:"
    diff <(echo "$files_before") <(files_state "$prefix") | sed 's/^/  /' | head -20
    status=1
  fi
  only_drive_c "$version" "$prefix" || status=1
  if [ $status -eq 0 ] && [ "$version" = "${versions%% *}" ]; then
    check_cut_short "$version" "$kit" "$registry_before" || status=1
  fi
  wine_stop
  return $status
}

status=0
pids=()
trap 'stop_displays; kill $pack_job 2>/dev/null' EXIT
for version in $versions; do
  start_display || exit 3
  check "$version" "$display" >"$work/$version.result" 2>&1 &
  pids+=($!)
done
wait $pack_job
cat "$work/pack.result"
# A kit that could not be had is the check's own failure, or a refused folder: its code.
case $(cat "$work/pack.status" 2>/dev/null) in
  0) ;;
  2) status=2 ;;
  1) status=1 ;;
  *) status=3 ;;
esac
i=0
for version in $versions; do
  wait "${pids[$i]}" || [ $status -ne 0 ] || status=1
  cat "$work/$version.result"
  i=$((i + 1))
done
if [ $status -eq 0 ]; then
  echo "testkit-check: the kit passed in $versions"
else
  echo "testkit-check: FAILED (the runs' output is in $work)"
fi
exit $status
