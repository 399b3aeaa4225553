# Sourced by what ctest runs: which Wine prefix and display this test may use.
#
# quembos_take_slot DEFAULT_PREFIX sets QUEMBOS_SLOT_PREFIX (and exports DISPLAY):
# - QUEMBOS_WINEPREFIX, when set, names the prefix (a run by hand in a prefix of one's own);
# - under the pool's resource file ctest names the pool slot this test holds alone
#   (CTEST_RESOURCE_GROUP_0_WINEPREFIX="id:p3,slots:1"), and QUEMBOS_POOL the pool's folder:
#   the slot's prefix, whose wineserver and Xvfb the test command started;
# - otherwise (a bare ctest, one test at a time) DEFAULT_PREFIX, made when missing, with a
#   wineserver started here when none serves it, and the caller's DISPLAY.
# Returns non-zero after saying why on stdout.

quembos_take_slot() {
  local default=$1 group id
  if [ -n "${QUEMBOS_WINEPREFIX:-}" ]; then
    QUEMBOS_SLOT_PREFIX=$QUEMBOS_WINEPREFIX
    return 0
  fi
  if [ -n "${CTEST_RESOURCE_GROUP_COUNT:-}" ]; then
    group=${CTEST_RESOURCE_GROUP_0_WINEPREFIX:-}
    id=${group#id:}
    id=${id%%,*}
    if [ -z "$id" ] || [ -z "${QUEMBOS_POOL:-}" ] || [ ! -f "$QUEMBOS_POOL/$id.display" ]; then
      echo "no Wine prefix for this test: ctest gave \"$group\" from pool \"${QUEMBOS_POOL:-}\"" \
        "(run the tests with scripts/test.sh, or a bare ctest without the pool's resource file)"
      return 1
    fi
    QUEMBOS_SLOT_PREFIX=$QUEMBOS_POOL/$id
    export DISPLAY=":$(cat "$QUEMBOS_POOL/$id.display")"
    return 0
  fi
  QUEMBOS_SLOT_PREFIX=$default
  (
    # Made whole by the toolkit's one rule when it is not (toolkit/maint.py prefix).
    env=$(python3 -B -I "$(dirname "${BASH_SOURCE[0]}")/../toolkit/maint.py" prefix "$default" \
      --env --tool wine-slot) || exit 1
    eval "$env"
    # Gone again a minute after the last test: a bare ctest has nobody to stop it. When one
    # already serves the prefix this fails, and wineboot has been run.
    if wineserver -p60 </dev/null >/dev/null 2>&1; then
      wine wineboot </dev/null >/dev/null 2>&1
    fi
  ) </dev/null || { echo "cannot make the Wine prefix $default"; return 1; }
}
