#!/usr/bin/env bash
# The installer's main job on the sample product, against a simulated HotSync Manager.
#
# With a display (DISPLAY set) it opens the real installer for you to use. Without one (or with
# QUEMBOS_DEMO=auto) it runs under Xvfb and does what a user would: the user Alice, "Card slot 1
# (left)", Character Audio unchecked, Install; then an uninstall. It prints the result dialog's
# words and what lies in the queue folders after each, and saves a screenshot of every screen.
#
# QUEMBOS_DEMO_PRODUCT=DIR tries another product folder (its Setup.ini and files) instead of
# the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"
demo="$build/demo"
# The toolkit's output-folder guard and its one rule for a Wine prefix.
maint() { python3 -B -I "$root/toolkit/maint.py" "$@"; }
# prefix DIR [--managed]: the prefix, made whole when it is not, and Wine's environment for it.
prefix() {
  local env
  env=$(maint prefix "$@" --env --tool demo) || cannot_run "no Wine prefix $1"
  eval "$env"
}

usage_text() {
  cat <<'USAGE'
usage: scripts/demo.sh
  Installs and uninstalls the sample product against a simulated HotSync Manager: on your
  display, or driven under Xvfb without one (or with QUEMBOS_DEMO=auto).
  QUEMBOS_DEMO_PRODUCT=DIR  another product folder instead of the sample
  QUEMBOS_BUILD             the build folder (default: build); the demo writes BUILD/demo, a
                            folder it marks as its own (.quembos-output) and refuses otherwise
Exit codes: 0 done; 2 bad usage, no Setup.ini, or a refused demo folder; 3 the build failed, or
Xvfb or Wine did not run.
USAGE
}
cannot_run() {
  echo "demo: $*" >&2
  exit 3
}
case ${1:-} in
  "" | --session) ;;
  --help) usage_text; exit 0 ;;
  *)
    echo "demo: unknown option $1" >&2
    usage_text >&2
    exit 2
    ;;
esac

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

queues() {
  echo "Queue folders of Alice ($(winpath "$demo/hotsync/Users/Alice")):"
  if [ -d "$demo/hotsync/Users/Alice" ]; then
    (cd "$demo/hotsync/Users/Alice" && find . -mindepth 1 | sort | sed 's|^\./|  |')
  else
    echo "  (none)"
  fi
  echo
}

# Runs demo/NAME.cmds through the UI driver and prints what the user saw.
drive() {
  local setup shots
  setup=$(winpath "$demo/product/Setup.exe" | sed 's/\\/\\\\/g')
  shots=$(winpath "$demo/shots" | sed 's/\\/\\\\/g')
  sed -e "s|@SETUP@|$setup|" -e "s|@SHOTS@|$shots|g" "demo/$1.cmds" > "$demo/$1.cmds"
  wine "$build/bin/uidrive.exe" "$(winpath "$demo/$1.cmds")" </dev/null 2>/dev/null \
    | tr -d '\r' | sed -e 's/\\n"$/"/' | sed -n -e 's/^text 1010 "\(.*\)"$/  header:  \1/p' \
        -e 's/^text 1009 "\(.*\)"$/  message: \1/p' -e 's/^item [0-9]*.*"\(.*\)"$/  user:    \1/p' \
        -e 's/^exit code \(.*\)$/  exit code \1/p' -e '/^FAIL/p'
}

session() {
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may already serve this prefix
  wine wineboot </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath /t REG_SZ \
    /d "$(winpath "$demo/hotsync")" /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Preferences' /v LastUserName \
    /t REG_SZ /d Alice /f </dev/null >/dev/null 2>&1
  if [ "$1" = interactive ]; then
    echo "The installer is open on your display; close it to see what it queued."
    wine "$demo/product/Setup.exe" </dev/null >/dev/null 2>&1 || true
    queues
  else
    echo "== Install: Alice, Card slot 1 (left), Background Audio on, Character Audio off"
    drive install
    echo
    queues
    echo "== Uninstall: Alice"
    drive uninstall
    echo
    queues
  fi
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

# The part that runs inside Xvfb.
if [ "${1:-}" = --session ]; then
  prefix "$build/demo-prefix"
  session auto
  exit 0
fi

product="${QUEMBOS_DEMO_PRODUCT:-sample}"
if [ ! -f "$product/Setup.ini" ]; then
  echo "demo: $product has no Setup.ini" >&2
  exit 2
fi
# The demo's folder, before anything is built; from before the marker it holds only these.
written=(product hotsync shots install.cmds uninstall.cmds)
adopt=()
for name in "${written[@]}"; do adopt+=(--adopt "$name"); done
maint outdir take demo "$demo" --protect "the product folder" "$product" "${adopt[@]}" \
  >/dev/null || exit

bash scripts/setup.sh
cmake --preset mingw -B "$build" >/dev/null || cannot_run "cmake could not configure $build"
cmake --build "$build" --target Setup InstAide UserData uidrive >/dev/null ||
  cannot_run "the build failed"

# A fresh product folder (Setup.exe beside Setup.ini and its files) and HotSync folder.
maint outdir clear demo "$demo" "${written[@]}" || exit
mkdir -p "$demo/shots" "$demo/hotsync"
cp -r "$product" "$demo/product"
cp "$build/bin/Setup.exe" "$demo/product/"
cp "$build/bin/InstAide.dll" "$build/bin/UserData.dll" demo/HotSync.ini "$demo/hotsync/"
echo "Product folder:  $demo/product"
echo "HotSync folder:  $demo/hotsync (users Alice: 3 slots, Bob: 1, Carol: none)"
echo

if [ -n "${DISPLAY:-}" ] && [ "${QUEMBOS_DEMO:-}" != auto ]; then
  prefix "$build/demo-prefix-display" --managed
  session interactive
else
  xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session ||
    cannot_run "the driven session under Xvfb did not run to its end"
  for bmp in "$demo"/shots/*.bmp; do
    [ -e "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
  echo "Screenshots:"
  ls "$demo"/shots/*.png 2>/dev/null | sed 's/^/  /'
fi
echo "HotSync calls made: $demo/hotsync/calls.log ($(wc -l < "$demo/hotsync/calls.log" 2>/dev/null || echo 0) lines)"
