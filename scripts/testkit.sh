#!/usr/bin/env bash
# Packs the test kit for a Windows machine: OUT_DIR/quembos-tests/ and OUT_DIR/quembos-tests.zip
# with every test program that needs no Linux host, Setup.exe, check.exe, the stand-in
# libraries, the sample product they read, and run-tests.cmd, which runs them all and writes
# report.txt.
set -euo pipefail
usage_text() {
  cat <<'USAGE'
usage: scripts/testkit.sh OUT_DIR
  Writes OUT_DIR/quembos-tests/ and OUT_DIR/quembos-tests.zip, replacing those of an earlier
  run. OUT_DIR must not exist, be empty, or be one that an earlier run marked as its own (the
  file .quembos-output); it may not hold this checkout or the home folder.
  QUEMBOS_BUILD         the build folder (default: build)
  QUEMBOS_SKIP_BUILD=1  pack the build as it is
Exit codes: 0 packed; 1 a program of the kit would not start on Windows XP; 2 bad usage or a
refused OUT_DIR; 3 the build failed or is incomplete.
USAGE
}
usage() {
  [ -z "${1:-}" ] || echo "testkit: $1" >&2
  usage_text >&2
  exit 2
}
case ${1:-} in
  --help) usage_text; exit 0 ;;
  -*) usage "unknown option $1" ;;
esac
[ $# -eq 1 ] || usage
cannot_run() {
  echo "testkit: $*"
  exit 3
}
# OUT_DIR is the caller's, taken from the caller's folder.
out=$(realpath -m -- "$1")
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"
# The toolkit's output-folder guard: a refusal is one line and exit 2.
maint() { python3 -B -I "$root/toolkit/maint.py" "$@"; }
maint outdir take testkit "$out" >/dev/null || exit

if [ "${QUEMBOS_SKIP_BUILD:-}" != 1 ]; then
  bash scripts/setup.sh
  cmake --preset mingw -B "$build" >/dev/null || cannot_run "cmake could not configure $build"
  cmake --build "$build" || cannot_run "the build failed"
fi

list="$build/testkit/files.txt"
if [ ! -f "$list" ] || [ ! -f "$build/testkit/run-tests.cmd" ]; then
  cannot_run "$build holds no test kit's list; build it first"
fi

kit="$out/quembos-tests"
maint outdir clear testkit "$out" quembos-tests quembos-tests.zip || exit
mkdir -p "$kit/bin"
while IFS= read -r name; do
  [ -n "$name" ] || continue
  if [ ! -e "$build/bin/$name" ]; then
    cannot_run "$build/bin/$name is missing"
  fi
  cp -R "$build/bin/$name" "$kit/bin/"
done <"$list"
# The programs' symbols serve no one on the test machine: a third of the size.
for exe in "$kit"/bin/*.exe; do
  i686-w64-mingw32-strip "$exe"
done
# Windows XP's kernel32 has no GetTickCount64, which the C++ runtime's thread library imports
# unless a program takes tests/support/xp_tick.c: such a program would not start there.
for file in "$kit"/bin/*.exe "$kit"/bin/*.dll; do
  if i686-w64-mingw32-objdump -p "$file" | grep -qw GetTickCount64; then
    echo "testkit: $(basename "$file") imports GetTickCount64, which Windows XP lacks"
    exit 1
  fi
done
cp "$build/testkit/run-tests.cmd" "$kit/"
# A note for whoever unpacks it, with Windows line ends.
sed 's/$/\r/' >"$kit/README.txt" <<'NOTE'
Quembos tests for Windows

Run run-tests.cmd from this folder (double-click it, or from a command prompt). It needs no
other software. It runs every test program in bin\, writes each program's output to
work\logs\ and the counts to report.txt, and ends with the line "N passed, N failed".
run-tests.cmd NAME ... runs only the programs named. report.txt names the Windows version it
ran on (what ver prints) and whether it is 32-bit or 64-bit, its start and end times, and each
program's counts with the names of the failed and skipped tests.

What it has been run on: Wine 8.0 on Debian 12, set to Windows XP, to Windows 10 and to a
64-bit Windows 10 (where the programs, all 32-bit, run under WoW64), unpacked below a folder
with blanks in its name. It has not been run on a real Windows machine; the programs are built
for Windows XP and later.

What the tests write, and where:
- In this folder: work\ (the programs' temporary folders in work\temp\, their output in
  work\logs\, the saved registry keys in work\registry.saved) and report.txt.
- At the root of this folder's drive: one engine test plants a file a.bin in a folder
  QuembosEngineTestN (N its process id) in each of \Tapwave Install\Slot-Internal,
  \Tapwave Install\Slot-SD and \Tapwave Install\Slot-SD-2, and removes them, and the folders
  it made, when it ends; the checker's path-length cases copy the sample product into folders
  quembos-prod-N-M there (paths as short as a player's), each removed when its case ends.
- In the registry: HotSync Manager's keys under HKEY_CURRENT_USER\Software\U.S. Robotics, and
  HKEY_CURRENT_USER\Software\Quembos. These are saved first and put back at the end, and at the
  next start of run-tests.cmd when a run was cut short.
The tests open windows and drive them: leave the machine alone while they run. Use a
disposable virtual machine or a test account all the same.

Left out or skipped here, as they need the Linux host the project is built on: the cases on a
full disk and on read-only media (a tmpfs mounted as root), the welcome text under code page 932
(skipped unless Windows itself is Japanese), and the release scripts' tests.
NOTE

# A zip that any Windows unpacks: stored paths relative to OUT_DIR, with no Linux owners.
( cd "$out" && python3 - <<'PY'
import os, zipfile
with zipfile.ZipFile("quembos-tests.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for folder, dirs, files in os.walk("quembos-tests"):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            z.write(path, path.replace(os.sep, "/"))
PY
)
count=$(grep -c 'kittool.exe" run ' "$kit/run-tests.cmd" || true)
echo "testkit: $kit ($count programs) and $out/quembos-tests.zip ($(du -k "$out/quembos-tests.zip" | cut -f1) KB)"
