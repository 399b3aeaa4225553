# Sourced by the scripts that run the tests side by side: a pool of Wine prefixes, each with a
# persistent wineserver and an Xvfb display of its own, so that no two tests share a registry,
# a drive C: or a screen. ctest hands the prefixes out (RESOURCE_GROUPS "wineprefix:1") from
# the resource file that quembos_pool_up writes and ctest is given; wine-slot.sh turns the
# one a test got into WINEPREFIX and DISPLAY.
#
# A pool folder holds p0, p1, ...: each a prefix, made once and reused by later runs, beside
# it p0.display (its display number), p0.xvfb (the Xvfb's pid) and p0.log; and resources.json.
# Every failure is reported on stdout: CI shows nothing else. Each prefix is made, and checked,
# by the toolkit's one rule for a Wine prefix (toolkit/maint.py prefix): made under a
# temporary name and renamed when complete, one of ours that lacks a value made again.

quembos_toolkit=$(cd "$(dirname "${BASH_SOURCE[0]}")/../toolkit" && pwd)
quembos_maint() { python3 -B -I "$quembos_toolkit/maint.py" "$@"; }

# quembos_wine_variant NAME: the Windows that a name of the scripts stands for: a version as
# winecfg /v names it (winxp, vista, win7, win81, win10) in a 32-bit prefix, or that name and
# "-64" (win10-64) in a 64-bit prefix, where the 32-bit programs run under WoW64 as on most
# players' machines. Sets QUEMBOS_WINECFG_VERSION and QUEMBOS_WINEARCH.
quembos_wine_variant() {
  case $1 in
    *-64) QUEMBOS_WINECFG_VERSION=${1%-64} QUEMBOS_WINEARCH=win64 ;;
    *) QUEMBOS_WINECFG_VERSION=$1 QUEMBOS_WINEARCH=win32 ;;
  esac
}

# The first display number tried. Slot i tries base+i, then base+i+count and so on, so that
# the slots of one pool never try the same number; another process that takes a number first
# (a left-over lock, another pool starting at the same moment) only sends us further on.
QUEMBOS_DISPLAY_BASE=${QUEMBOS_DISPLAY_BASE:-140}
QUEMBOS_DISPLAY_TRIES=${QUEMBOS_DISPLAY_TRIES:-40}

# quembos_jobs: how many tests run at once: QUEMBOS_JOBS, else the processors we may use.
quembos_jobs() {
  local jobs=${QUEMBOS_JOBS:-}
  if [ -z "$jobs" ]; then
    jobs=$(nproc 2>/dev/null || echo 1)
  fi
  case $jobs in
    '' | *[!0-9]* | 0)
      echo "QUEMBOS_JOBS must be a whole number above 0, not \"$jobs\"" >&2
      return 1
      ;;
  esac
  echo "$jobs"
}

# A display number is free when neither a lock file nor a socket names it. A lock whose pid
# is dead is what a killed server leaves: Xvfb itself takes such a lock over, but its socket
# may linger too, so such a number is skipped rather than cleaned.
quembos_display_free() {
  [ ! -e "/tmp/.X$1-lock" ] && [ ! -e "/tmp/.X11-unix/X$1" ]
}

# quembos_display_answers N PID: display N answers and is the Xvfb with that pid: its lock
# file names it. A display that answers while the lock names another is another's server,
# which took the number first (ours then ends, refused).
quembos_display_answers() {
  local tries=0 owner
  while [ $tries -lt 100 ]; do
    kill -0 "$2" 2>/dev/null || return 1
    if xdpyinfo -display ":$1" >/dev/null 2>&1; then
      owner=$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)
      [ "$owner" = "$2" ] && kill -0 "$2" 2>/dev/null && return 0
      return 1
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  return 1
}

# quembos_display_start POOL SLOT COUNT: starts the slot's Xvfb on a free number, verified.
quembos_display_start() {
  local pool=$1 slot=$2 count=$3 try=0 n pid
  mkdir -p /tmp/.X11-unix 2>/dev/null
  while [ $try -lt "$QUEMBOS_DISPLAY_TRIES" ]; do
    n=$((QUEMBOS_DISPLAY_BASE + slot + try * count))
    try=$((try + 1))
    quembos_display_free "$n" || continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >>"$pool/p$slot.log" 2>&1 &
    pid=$!
    if quembos_display_answers "$n" "$pid"; then
      echo "$n" >"$pool/p$slot.display"
      echo "$pid" >"$pool/p$slot.xvfb"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "display :$n refused for slot $slot, trying another" >>"$pool/p$slot.log"
  done
  echo "no display for the Wine prefix $pool/p$slot after $try numbers from" \
    ":$((QUEMBOS_DISPLAY_BASE + slot)); Xvfb said:"
  tail -5 "$pool/p$slot.log" | sed 's/^/  /'
  return 1
}

# quembos_slot_up POOL SLOT COUNT ENV [VERSION]: the slot's prefix, whole (quembos_pool_up),
# set to the Windows version when one is named and the prefix is new, its display and its
# wineserver. ENV: the shell lines of a pool prefix's environment (maint.py prefix --env);
# only WINEPREFIX differs from one prefix to another. VERSION is a name of
# quembos_wine_variant (win10-64: a 64-bit prefix).
quembos_slot_up() {
  local pool=$1 slot=$2 count=$3 env=$4 version=${5:-} prefix="$1/p$2"
  local QUEMBOS_WINEARCH QUEMBOS_WINECFG_VERSION
  : >"$pool/p$slot.log"
  if [ -n "$version" ]; then
    quembos_wine_variant "$version"
    version=$QUEMBOS_WINECFG_VERSION
  fi
  env="$env"$'\n'"export WINEPREFIX=$(printf '%q' "$prefix")"
  (
    eval "$env"
    # A server of a run that was killed may still serve this prefix.
    wineserver -k </dev/null >/dev/null 2>&1
    if [ -n "$version" ] && [ ! -f "$prefix/.winversion-$version" ]; then
      wine winecfg /v "$version" </dev/null >>"$pool/p$slot.log" 2>&1 || exit 3
      wineserver -w </dev/null >/dev/null 2>&1
      : >"$prefix/.winversion-$version"
    fi
  ) </dev/null || { echo "winecfg does not know the Windows version $version ($prefix)"; return 1; }
  quembos_display_start "$pool" "$slot" "$count" || return 1
  (
    eval "$env"
    # Starting the server of a whole prefix installs nothing, so Wine's overrides against its
    # installers serve nothing here, and four services starting at once with them take about
    # 0.1 s longer. The programs of the tests run with them (wine-exec.sh).
    unset WINEDLLOVERRIDES
    export DISPLAY=":$(cat "$pool/p$slot.display")"
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot </dev/null >/dev/null 2>&1
  ) || { echo "cannot start the wineserver of $prefix"; return 1; }
}

# quembos_pool_up POOL COUNT [VERSION]: every slot at once, then the resource file
# POOL/resources.json. Returns non-zero, after saying why, when a slot cannot be had.
quembos_pool_up() {
  local pool=$1 count=$2 version=${3:-} i status=0
  local QUEMBOS_WINEARCH QUEMBOS_WINECFG_VERSION
  mkdir -p "$pool" || { echo "cannot make the folder $pool"; return 1; }
  rm -f "$pool"/p*.display "$pool"/p*.xvfb "$pool"/p*.failed
  # The first prefix is made by Wine, the others that are not whole are made from it, while no
  # server (a killed run's, say) writes it. A prefix is some 590 MB, nearly all of it Wine's
  # own programs and libraries, which nothing here writes: a copy shares those files with p0
  # (hard links), every other file (the registry, the .ini files, the user's folders) is its
  # own, so that no write in one prefix can show in another.
  QUEMBOS_WINEARCH=win32
  [ -z "$version" ] || quembos_wine_variant "$version"
  local prefixes=() env
  for ((i = 0; i < count; i++)); do prefixes+=("$pool/p$i"); done
  if ! env=$(quembos_maint prefix --from "$pool/p0" --arch "$QUEMBOS_WINEARCH" --env \
    --tool pool "${prefixes[@]}" </dev/null); then
    echo "cannot make the Wine prefixes of $pool"
    return 1
  fi
  for ((i = 0; i < count; i++)); do
    (quembos_slot_up "$pool" "$i" "$count" "$env" "$version" >"$pool/p$i.failed" 2>&1 &&
      rm -f "$pool/p$i.failed") &
  done
  wait
  for ((i = 0; i < count; i++)); do
    if [ -f "$pool/p$i.failed" ]; then
      cat "$pool/p$i.failed"
      status=1
    fi
  done
  [ $status -eq 0 ] || return 1
  {
    printf '{\n  "version": {"major": 1, "minor": 0},\n  "local": [{"wineprefix": ['
    for ((i = 0; i < count; i++)); do
      printf '%s{"id": "p%d", "slots": 1}' "$([ $i -gt 0 ] && echo ', ')" "$i"
    done
    printf ']}]\n}\n'
  } >"$pool/resources.json"
}

# quembos_pool_down POOL: stops every slot's wineserver and Xvfb that this pool started; safe
# to call twice and after a partial start.
quembos_pool_down() {
  local pool=$1 prefix pidfile
  for prefix in "$pool"/p*; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 &
  done
  wait
  for pidfile in "$pool"/p*.xvfb; do
    [ -f "$pidfile" ] || continue
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  done
}
