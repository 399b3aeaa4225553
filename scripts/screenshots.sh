#!/usr/bin/env bash
# The README's pictures of the two dialogs, made from the sample product as it is now: runs the
# demo's driven install under Xvfb and keeps two of its screenshots.
#   scripts/screenshots.sh   writes docs/options-dialog.png and docs/result-dialog.png
#   QUEMBOS_BUILD            the build folder (default: build); the demo's folder BUILD/demo
#                            must be the demo's own (scripts/demo.sh)
# Exit codes: 0 written; 1 the demo made no such screenshot; 2 bad usage or a refused demo
# folder; 3 the build failed, or Xvfb or Wine did not run (the demo's codes).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"
shots="$build/demo/shots"
usage_text() {
  cat <<'USAGE'
usage: scripts/screenshots.sh
  Writes docs/options-dialog.png and docs/result-dialog.png from the demo's driven install.
Exit codes: 0 written; 1 the demo made no such screenshot; 2 bad usage or a refused demo
folder (BUILD/demo); 3 the build failed, or Xvfb or Wine did not run.
USAGE
}
case ${1:-} in
  "") ;;
  --help) usage_text; exit 0 ;;
  *)
    echo "screenshots: unknown option $1" >&2
    usage_text >&2
    exit 2
    ;;
esac

status=0
log=$(QUEMBOS_DEMO=auto QUEMBOS_DEMO_PRODUCT=sample bash scripts/demo.sh 2>&1) || status=$?
if [ $status -ne 0 ]; then
  printf '%s\n' "$log" >&2
  echo "screenshots: the demo failed (exit $status)" >&2
  exit $status
fi
# The options dialog with the demo's choices made (Alice, card slot 1, Character Audio off),
# and the result dialog of that install.
while read -r shot picture; do
  if [ ! -s "$shots/$shot" ]; then
    printf '%s\n' "$log" >&2
    echo "screenshots: the demo made no $shots/$shot" >&2
    exit 1
  fi
  # No time or other chunks that change from run to run: the same dialogs give the same file.
  convert "$shots/$shot" -strip "docs/$picture"
  echo "wrote docs/$picture ($(identify -format '%w x %h' "docs/$picture"))"
done <<'LIST'
2-options-chosen.png options-dialog.png
3-install-result.png result-dialog.png
LIST
