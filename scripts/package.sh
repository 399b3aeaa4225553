#!/usr/bin/env bash
# The installed quembos as a Debian package: the same tree cmake --install makes, under /usr,
# in OUT_DIR/quembos-tools_<version>_all.deb, <version> the toolkit's own (TOOLKIT_VERSION,
# which packaging/changelog's latest entry must name; Setup.exe's is in build-info). The
# package holds no code for the machine it is installed on (Windows programs run under Wine,
# and Python sources), so it is for every architecture; it depends on every package whose
# programs the tools run.
#   scripts/package.sh OUT_DIR
#   QUEMBOS_BUILD         the build folder (default: build)
#   QUEMBOS_SKIP_BUILD=1  use the build as it is
# The package's bytes depend only on the build: every file is dated the time of the commit
# built, and owned by root. A file of the package's name is replaced only when it is an
# earlier package of quembos-tools. Exit 0 written, 1 failed, 2 bad usage or a refused OUT_DIR
# or file, 3 the build failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${QUEMBOS_BUILD:-$root/build}")
# The toolkit's output-folder guard, for the stage folder.
maint() { python3 -B -I "$root/toolkit/maint.py" "$@"; }

# What the tools run: Python for the toolkit itself; Wine for the 32-bit programs (wine32,
# which needs i386 enabled first: dpkg --add-architecture i386), Xvfb and xauth for try's
# display, xdpyinfo (x11-utils) to see that it answers, ImageMagick for the screenshots,
# openssl and osslsigncode for signing, unzip to look into a release, and locales for the
# definitions that localedef (libc-bin) compiles into the cache for a player's code page whose
# locale the system lacks (--codepage 932, say). Essential packages (coreutils, util-linux,
# libc-bin) are not named: every Debian system has them.
depends="python3, wine, wine32, xvfb, xauth, x11-utils, imagemagick, openssl, osslsigncode, unzip, locales"

[ $# -eq 1 ] || { echo "usage: scripts/package.sh OUT_DIR" >&2; exit 2; }
out=$(realpath -m "$1")
[ -f "$root/CMakeLists.txt" ] || { echo "package: run it in a checkout" >&2; exit 2; }
[ ! -e "$out" ] || [ -d "$out" ] || { echo "package: $out is not a folder" >&2; exit 2; }

if [ "${QUEMBOS_SKIP_BUILD:-}" != 1 ]; then
  bash "$root/scripts/setup.sh"
  if ! log=$(cd "$root" && cmake --preset mingw -B "$build" 2>&1 >/dev/null) ||
    ! log=$(cmake --build "$build" --target Setup check InstAide UserData uidrive build_info \
      manpage 2>&1); then
    printf '%s\n' "$log" >&2
    echo "package: the build failed" >&2
    exit 3
  fi
fi
info=$build/build-info
missing=()
for file in bin/Setup.exe bin/check.exe bin/InstAide.dll bin/UserData.dll bin/uidrive.exe build-info; do
  [ -f "$build/$file" ] || missing+=("$build/$file")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "package: not built: ${missing[*]} (cmake --build $build)" >&2
  exit 3
fi
version=$(python3 -B -I -c 'import sys; sys.path.insert(0, sys.argv[1]); import quembos
print(quembos.TOOLKIT_VERSION)' "$root/toolkit")
# The latest entry's version, from its first line: "quembos-tools (VERSION) unstable; ...".
logged=$(sed -n '1s/^quembos-tools (\([^)]*\)).*/\1/p' "$root/packaging/changelog")
[ "$logged" = "$version" ] || {
  echo "package: packaging/changelog's latest entry is $logged, the toolkit's version $version: add an entry for $version" >&2
  exit 1
}
epoch=$(sed -n 's/^commit_time=//p' "$info" | head -1)
[ -n "$epoch" ] || epoch=${SOURCE_DATE_EPOCH:-}
[ -n "$epoch" ] || { echo "package: no commit time in $info, and no SOURCE_DATE_EPOCH" >&2; exit 1; }
name=quembos-tools_${version}_all.deb
if [ -e "$out/$name" ] &&
  [ "$(dpkg-deb -f "$out/$name" Package 2>/dev/null || true)" != quembos-tools ]; then
  echo "package: $out/$name is there and is no quembos-tools package; not replaced" >&2
  exit 2
fi

stage=$(maint outdir mktemp package "$build" package-stage.) || exit
trap 'maint outdir remove package "$stage"' EXIT
if ! log=$(cmake --install "$build" --prefix "$stage/tree/usr" 2>&1); then
  printf '%s\n' "$log" >&2
  echo "package: cmake --install failed" >&2
  exit 1
fi
# Debian keeps its manual pages and changelogs compressed, without a time stamp or a name.
gzip -9n "$stage/tree/usr/share/man/man1/quembos.1" \
  "$stage/tree/usr/share/man/man7/quembos-check-output.7" \
  "$stage/tree/usr/share/doc/quembos-tools/changelog"
mkdir "$stage/tree/DEBIAN"
cat >"$stage/tree/DEBIAN/control" <<CONTROL
Package: quembos-tools
Version: $version
Architecture: all
Maintainer: Quembos Installer developers <maintainers@users.noreply.c-seed-e87b2c3d.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage/tree" | cut -f1)
Depends: $depends
Section: devel
Priority: optional
Description: check, try and release products for the Quembos Installer
 quembos is the product author's side of the Quembos Installer, the Windows
 installer that queues a handheld game's files through HotSync Manager: it
 writes a first Setup.ini, checks a product with the installer's own code,
 tries the real Setup.exe against a simulated HotSync Manager under Wine and
 Xvfb, and makes reproducible, optionally signed releases.
CONTROL
(cd "$stage/tree" && find usr -type f -printf '%P\n' | LC_ALL=C sort |
  sed 's|^|usr/|' | xargs -d '\n' md5sum) >"$stage/tree/DEBIAN/md5sums"
find "$stage/tree" -exec touch -h -d "@$epoch" {} +
mkdir -p "$out"
if ! log=$(SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$stage/tree" \
  "$stage/$name" 2>&1); then
  printf '%s\n' "$log" >&2
  echo "package: dpkg-deb failed" >&2
  exit 1
fi
mv -f "$stage/$name" "$out/$name"
echo "wrote: $out/$name ($(stat -c %s "$out/$name") bytes)"
echo "Depends: $depends"
