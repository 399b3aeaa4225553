#!/usr/bin/env bash
# A product's installer tried as a player would try it, before it ships: the real Setup.exe
# against the simulated HotSync Manager (the stand-in libraries and the users of
# demo/HotSync.ini), driven through its dialogs under an Xvfb of its own, so no display is
# needed. Its options, what it writes, its environment and its exit codes: scripts/help/try.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/paths.sh"
source "$root/scripts/wine-env.sh"
source "$root/scripts/usage.sh"
source "$root/scripts/outdir.sh"

usage() { quembos_usage try "$@"; }
die() {
  echo "try: $*" >&2
  exit 2
}
# The tool itself cannot run here: nothing the product or its author did.
cannot_run() {
  echo "try: $*" >&2
  exit 3
}

product="" user="" setup="" out="${QUEMBOS_TRY_OUT:-}" background=1 character=1
dests=()
while [ $# -gt 0 ]; do
  case $1 in
    --user | --dest | --setup | --out)
      [ $# -ge 2 ] || usage "$1 needs a value"
      case $1 in
        --user) user=$2 ;;
        --setup) setup=$2 ;;
        --out) out=$2 ;;
        --dest)
          case $2 in
            internal | card1 | card2) dests+=("$2") ;;
            *) usage "unknown destination --dest $2" ;;
          esac
          ;;
      esac
      shift 2
      continue
      ;;
    --no-background) background=0 ;;
    --no-character) character=0 ;;
    --help) quembos_help try ;;
    -*) usage "unknown option $1" ;;
    *)
      [ -z "$product" ] || usage "one product folder only"
      product=$1
      ;;
  esac
  shift
done
[ -n "$product" ] || usage "no product folder given"

# Every path the caller gave is taken from the caller's folder before anything else.
[ -d "$product" ] || die "no product folder $product"
product=$(cd "$product" && pwd -P)
[ -f "$product/Setup.ini" ] || die "no Setup.ini in the product folder: looked for $product/Setup.ini"
if [ -n "$setup" ]; then
  [ -f "$setup" ] || die "no such file: $setup"
  setup=$(realpath "$setup")
fi
# The default folder, from before tries marked theirs, holds only what a try writes there.
adopt=()
[ -n "$out" ] || adopt=(--adopt "product hotsync shots scripts .try-lock")
out=$(realpath -m "${out:-$quembos_cache/try}")
case "$out/" in
  "$product"/*) die "the output folder $out lies inside the product folder $product" ;;
esac
quembos_outdir_take "${adopt[@]}" try "$out" "the product folder" "$product" || exit

needed=(InstAide.dll UserData.dll uidrive.exe check.exe)
[ -n "$setup" ] || needed+=(Setup.exe)
quembos_need "${needed[@]}"

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# A fresh copy of the product beside the installer to try, and a fresh HotSync folder. Another
# try into the same output folder waits for this one.
exec 8>"$out/.try-lock"
flock 8
quembos_outdir_clear try "$out" product hotsync shots scripts || exit
mkdir -p "$out/shots" "$out/hotsync" "$out/scripts"
cp -r "$product" "$out/product"
echo "Product:         $product"
if [ -n "$setup" ]; then
  echo "Setup.exe:       $setup (given with --setup)"
else
  setup="$quembos_bin/Setup.exe"
  echo "Setup.exe:       $setup ($quembos_origin, the one a release ships)"
fi
while IFS= read -r stale; do
  [ -n "$stale" ] || continue
  echo "Not used:        $product/$stale (lies in the product folder; the Setup.exe above is tried instead)"
  rm -f "$out/product/$stale"
done < <(cd "$product" && find . -maxdepth 1 -type f -iname setup.exe | sed 's|^\./||' | LC_ALL=C sort)
cp "$setup" "$out/product/Setup.exe"
cp "$quembos_bin/InstAide.dll" "$quembos_bin/UserData.dll" "$root/demo/HotSync.ini" "$out/hotsync/"
echo "HotSync folder:  $out/hotsync (users Alice: 3 slots, Bob: 1, Carol: none)"
echo "Screenshots:     $out/shots"
echo

# The Wine prefix: the caller's, or one of our own that other tries wait for.
caller_prefix=${WINEPREFIX:-}
if [ -n "$caller_prefix" ]; then
  quembos_wine_prefix "$(realpath -m "$WINEPREFIX")"
else
  mkdir -p "$quembos_cache"
  exec 9>"$quembos_cache/try-prefix.lock"
  flock 9
  quembos_wine_prefix "$quembos_cache/try-prefix"
fi

xvfb_pid="" own_wineserver=0 restore=()
cleanup() {
  local entry key name file
  for entry in "${restore[@]}"; do
    IFS='|' read -r key name file <<<"$entry"
    wine reg delete "$key" /v "$name" /f </dev/null >/dev/null 2>&1 || true
    [ -z "$file" ] || wine reg import "$(winpath "$file")" </dev/null >/dev/null 2>&1 || true
  done
  if [ "$own_wineserver" = 1 ]; then quembos_wine_stop; fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# An X display of our own: a number nobody holds (no lock file, no socket), and a server that
# really came up on it, since another one may take the same number at the same moment.
start_display() {
  local n=$((200 + $$ % 500)) tries
  for ((tries = 0; tries < 100; tries++, n++)); do
    [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    while kill -0 "$xvfb_pid" 2>/dev/null; do
      if [ "$(cat "/tmp/.X$n-lock" 2>/dev/null | tr -d ' \n')" = "$xvfb_pid" ] &&
        xdpyinfo -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.05
    done
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  return 1
}
start_display || cannot_run "could not start Xvfb on any display from $((200 + $$ % 500))"

# A wineserver that serves this prefix already (a test run's) is left running.
if wineserver -p </dev/null >/dev/null 2>&1; then own_wineserver=1; fi
wine wineboot </dev/null >/dev/null 2>&1 || cannot_run "Wine does not run: wineboot ended with exit $? in $WINEPREFIX"
# How long the player's folders may be, as the check tells it.
budget=$(QUEMBOS_SKIP_BUILD=1 QUEMBOS_WINEPREFIX="$WINEPREFIX" \
  bash "$root/scripts/check.sh" "$product" 2>/dev/null | grep '^budget: ' || true)
[ -z "$budget" ] || printf '%s\n\n' "$budget"
# A prefix of the caller's gets the two values back at the end, since other programs there
# read them: each key as it was exported, or the value deleted when there was none.
remember() {
  local file="$out/scripts/$3.reg"
  if wine reg query "$1" /v "$2" </dev/null >/dev/null 2>&1 &&
    wine reg export "$1" "$(winpath "$file")" /y </dev/null >/dev/null 2>&1; then
    restore+=("$1|$2|$file")
  else
    restore+=("$1|$2|")
  fi
}
if [ -n "$caller_prefix" ]; then
  remember 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' DesktopPath core
  remember 'HKCU\Software\U.S. Robotics\Pilot Desktop\Preferences' LastUserName preferences
fi
wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath /t REG_SZ \
  /d "$(winpath "$out/hotsync")" /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Preferences' /v LastUserName \
  /t REG_SZ /d Alice /f </dev/null >/dev/null 2>&1

exe=$(winpath "$out/product/Setup.exe")
shots=$(winpath "$out/shots")

# drive NAME: runs $out/scripts/NAME.cmds (the lines on standard input) through the UI
# driver; its report lands in $out/scripts/NAME.out, its exit status is the driver's.
drive() {
  local cmds="$out/scripts/$1.cmds" status=0
  cat >"$cmds"
  timeout 300 wine "$quembos_bin/uidrive.exe" "$(winpath "$cmds")" </dev/null 2>/dev/null |
    tr -d '\r' >"$out/scripts/$1.out" || status=$?
  return $status
}

# The dialog's texts as the player reads them: the bytes the installer set, in the ANSI code
# page, turned into UTF-8. A byte the code page leaves undefined shows as \xNN, and so does
# every byte above 127 of a code page Python does not know.
decode() {
  python3 -c '
import sys
codepage, data = sys.argv[1], sys.argv[2]
raw = b"" if data == "-" else bytes.fromhex(data)
try:
    text = raw.decode("cp" + codepage, "backslashreplace")
except LookupError:
    text = raw.decode("ascii", "backslashreplace")
# The end mark keeps a final line break through a command substitution.
sys.stdout.buffer.write((text + "|").encode("utf-8"))
' "$1" "$2"
}
# textof VAR ID FILE: VAR := the decoded text of "bytes ID codepage N HEX" in a driver's report.
textof() {
  local line
  line=$(LC_ALL=C grep -a -m1 "^bytes $2 codepage " "$3") || return 1
  set -- "$1" $line
  line=$(decode "$5" "$6")
  printf -v "$1" '%s' "${line%|}"
}
# The driver's reports are in the ANSI code page, so they are read byte by byte (LC_ALL=C),
# whatever the terminal's locale.
# labelof ID FILE: the text of a control in a print-controls report.
labelof() {
  LC_ALL=C sed -n "s/^control $1 [A-Za-z]* [a-z ]*\"\(.*\)\"$/\1/p" "$2" | head -1 | LC_ALL=C sed 's/\\"/"/g'
}

# ----- what the dialog offers -----
probe=("timeout 20" "launch \"$exe\"" wait-any print-controls "shot $shots\\00-start.bmp"
  "print-list 1005")
[ -n "$user" ] && probe+=("select $user" print-controls)
probe+=("click 2" wait-gone "expect-exit 0")
printf '%s\n' "${probe[@]}" | drive probe || true
report="$out/scripts/probe.out"
if ! LC_ALL=C grep -aq '^control 1005 ' "$report"; then
  echo "try: the installer did not open its options dialog; it showed:"
  LC_ALL=C sed -n -e 's/^window \(.*\) class .*/  window:  \1/p' -e 's/^control -\{0,1\}[0-9]* Static [a-z ]*\(".*"\)$/  text:    \1/p' \
    -e 's/^ended without a window, \(.*\)/  nothing: it ended without a window, \1/p' -e '/has no control 1005$/d' -e 's/^FAIL: /  FAIL: /p' "$report"
  if [ -f "$out/shots/00-start.bmp" ]; then
    convert "$out/shots/00-start.bmp" "$out/shots/00-start.png" && rm -f "$out/shots/00-start.bmp"
    echo "  screenshot: 00-start.png"
  fi
  echo
  echo "try: 0 runs, 0 succeeded"
  exit 1
fi
# The runs take their own pictures of the options dialog.
rm -f "$out/shots/00-start.bmp"
users=$(LC_ALL=C sed -n 's/^item [0-9]*\( (selected)\)\{0,1\} "\(.*\)"$/\2/p' "$report" | paste -sd, - | sed 's/,/, /g')
if [ -n "$user" ] && LC_ALL=C grep -aq "^FAIL: .*cannot select" "$report"; then
  die "no HotSync user $user; the simulated users are ${users:-none}"
fi
[ -n "$user" ] || user=$(LC_ALL=C sed -n 's/^item [0-9]* (selected) "\(.*\)"$/\1/p' "$report" | head -1)
[ -n "$user" ] || die "the options dialog preselects no user; name one with --user (${users:-none})"
# After the pick, the destinations and the texts are those of that user.
controls="$out/scripts/controls.out"
LC_ALL=C awk '/^> print-controls/ {n = 0} /^control / {last[++n] = $0}
     END {for (i = 1; i <= n; i++) print last[i]}' "$report" >"$controls"
slot_message=$(LC_ALL=C sed -n 's/^control 1011 Static [a-z ]*"\(.*\)"$/\1/p' "$controls")

dest_id() {
  case $1 in internal) echo 1008 ;; card1) echo 1007 ;; card2) echo 1006 ;; esac
}
offered() { LC_ALL=C grep -aq "^control $(dest_id "$1") Button visible enabled" "$controls"; }
# By default, in the order of the handheld's slot list: card slot 1, card slot 2, internal memory.
if [ ${#dests[@]} -eq 0 ]; then
  for dest in card1 card2 internal; do
    if offered "$dest"; then dests+=("$dest"); fi
  done
fi
background_label=$(labelof 1015 "$controls")
character_label=$(labelof 1019 "$controls")
box() { [ "$1" = 1 ] && echo checked || echo unchecked; }

user_folder=$(awk -v name="$user" '
  {sub(/\r$/, "")}
  /^\[/ {in_user = 0}
  /^Name=/ {if (substr($0, 6) == name) in_user = 1}
  in_user && /^Folder=/ {print substr($0, 8); exit}
' "$out/hotsync/HotSync.ini" | tr '\\' /)
queues() {
  local dir="$out/hotsync/${user_folder:-$user}"
  echo "  queue folders of $user ($dir):"
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    (cd "$dir" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) |
      sed 's|/|\x01|g' | LC_ALL=C sort | sed 's|\x01|/|g' |
      awk -F/ '{ depth = NF - ($0 ~ /\/$/ ? 2 : 1); name = $(NF - ($0 ~ /\/$/ ? 1 : 0));
                 printf "    %*s%s%s\n", depth * 2, "", name, ($0 ~ /\/$/ ? "/" : "") }')
  else
    echo "    (empty)"
  fi
}

runs=0 succeeded=0
# run MODE DEST: one session of the installer, from its options dialog to its result.
run() {
  local mode=$1 dest=$2 name choices status=0 shot_options shot_result header="" message=""
  runs=$((runs + 1))
  name=$(printf '%02d-%s%s' "$runs" "$mode" "${dest:+-$dest}")
  shot_options="$name-options" shot_result="$name-result"
  local steps=("timeout 20" "launch \"$exe\"" "wait-window Tolvanix Installer" "select $user")
  if [ "$mode" = install ]; then
    local id
    id=$(dest_id "$dest")
    choices="install: user $user, \"$(labelof "$id" "$controls")\", \"$background_label\" $(box $background), \"$character_label\" $(box $character)"
    if [ -z "$dest" ]; then
      choices="install: user $user, no destination, \"$background_label\" $(box $background), \"$character_label\" $(box $character)"
    fi
    echo "== run $runs: $choices"
    if [ -z "$dest" ] || ! offered "$dest"; then
      printf '%s\n' "${steps[@]}" "shot $shots\\$shot_options.bmp" "click 2" wait-gone "expect-exit 0" |
        drive "$name" || true
      if [ -z "$dest" ]; then
        echo "  not possible: $user's handheld offers no destination (Install is disabled${slot_message:+; the dialog says \"$slot_message\"})"
      else
        echo "  not possible: $user's handheld does not offer \"$(labelof "$id" "$controls")\"" \
          "(the button is disabled${slot_message:+; the dialog says \"$slot_message\"})"
      fi
      echo "  screenshot: $shot_options.png"
      echo
      return
    fi
    steps+=("click $id" "check 1015 $background" "check 1019 $character" "expect-checked $id 1"
      "expect-checked 1015 $background" "expect-checked 1019 $character"
      "shot $shots\\$shot_options.bmp" "click 1")
  else
    choices="uninstall: user $user"
    echo "== run $runs: $choices"
    steps+=("shot $shots\\$shot_options.bmp" "click 1016")
  fi
  steps+=(wait-gone "wait-window Tolvanix Installer" "print-bytes 1010" "print-bytes 1009"
    "shot $shots\\$shot_result.bmp" "click 1" wait-gone "expect-exit 0")
  printf '%s\n' "${steps[@]}" | drive "$name" || status=$?
  local report="$out/scripts/$name.out"
  if textof header 1010 "$report" && textof message 1009 "$report"; then
    printf '  header:  %s\n' "${header%$'\n'}"
    # Line breaks inside the message stay line breaks, indented under its first line.
    printf '%s\n' "${message%$'\n'}" | sed -e '1s/^/  message: /' -e '2,$s/^/           /'
    # A path of the copy that is tried, as the file of the product folder it came from.
    local copy
    copy="$(winpath "$out/product")\\"
    if [[ $message == *"$copy"* ]]; then
      copy=${message#*"$copy"}
      echo "  that is: $product/$(printf '%s' "${copy%)*}" | tr '\\' /)"
    fi
  fi
  LC_ALL=C grep -a '^FAIL: ' "$report" | LC_ALL=C sed 's/^/  /' || true
  local shown=()
  for shot in "$shot_options" "$shot_result"; do
    [ -f "$out/shots/$shot.bmp" ] && shown+=("$shot.png")
  done
  echo "  screenshots: ${shown[*]:-(none)}"
  queues
  echo
  if [ $status -eq 0 ] && [ "${header:-}" = $'Success.\n' ]; then succeeded=$((succeeded + 1)); fi
}

for dest in "${dests[@]}"; do
  run install "$dest"
  run uninstall ""
done
if [ ${#dests[@]} -eq 0 ]; then
  run install ""
  run uninstall ""
fi

for bmp in "$out"/shots/*.bmp; do
  [ -e "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
echo "try: $runs runs, $succeeded succeeded"
[ "$succeeded" -eq "$runs" ]
