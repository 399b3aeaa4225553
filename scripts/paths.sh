# Sourced by the author's tools (check.sh, try.sh, release.sh and the quembos command): where
# their programs and files lie, and where they may write. They run in one of two trees:
# - a checkout: the programs in the build folder, built when missing or out of date, and the
#   build folder is also where the tools write;
# - an installed tree, PREFIX/share/quembos (or wherever a package was unpacked), found from
#   this file's own place: no compiler, no CMake, no git, and the tree may be read-only, so
#   everything the tools make goes to the cache, ${XDG_CACHE_HOME:-~/.cache}/quembos.
# Sets:
#   quembos_root       the folder of scripts/, sample/ and demo/
#   quembos_installed  1 in an installed tree, 0 in a checkout
#   quembos_bin        the folder of Setup.exe, check.exe, the stand-in DLLs and uidrive.exe
#   quembos_cache      where the tools write (Wine prefixes, try's output and lock, release stage)
#   quembos_info       the build-info file: the version, and the commit built and its time
#   quembos_origin     where the Setup.exe that is tried and released comes from, in words
#   build              the build folder (a checkout only)
quembos_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
# An installed tree has the build-info file the build recorded, and no sources to build from.
if [ -f "$quembos_root/build-info" ] && [ ! -f "$quembos_root/CMakeLists.txt" ]; then
  quembos_installed=1
  quembos_bin=$quembos_root
  quembos_info=$quembos_root/build-info
  # A relative XDG_CACHE_HOME is invalid, and ignored as the XDG rules say.
  case ${XDG_CACHE_HOME:-} in
    /*) quembos_cache=$XDG_CACHE_HOME/quembos ;;
    *) quembos_cache=${HOME:?HOME is not set}/.cache/quembos ;;
  esac
  quembos_origin="installed with this quembos"
else
  quembos_installed=0
  build=$(realpath -m "${QUEMBOS_BUILD:-$quembos_root/build}")
  quembos_bin=$build/bin
  quembos_info=$build/build-info
  quembos_cache=$build
  quembos_origin="built from this checkout"
fi

# quembos_need FILE...: the files of quembos_bin a tool runs (Setup.exe, check.exe, ...), or
# build-info. In a checkout they are built first (unless QUEMBOS_SKIP_BUILD=1); in an
# installed tree they must be there. Exits 3 when they cannot be had.
quembos_need() {
  local tool=${0##*/} file targets=() missing=() log
  tool=${tool%.sh}
  for file in "$@"; do
    case $file in
      build-info) targets+=(build_info) ;;
      *) targets+=("${file%.*}") ;;
    esac
  done
  if [ "$quembos_installed" = 0 ] && [ "${QUEMBOS_SKIP_BUILD:-}" != 1 ]; then
    bash "$quembos_root/scripts/setup.sh"
    if ! log=$(cd "$quembos_root" && cmake --preset mingw -B "$build" 2>&1 >/dev/null) ||
      ! log=$(cmake --build "$build" --target "${targets[@]}" 2>&1); then
      printf '%s\n' "$log" >&2
      echo "$tool: the build failed" >&2
      exit 3
    fi
  fi
  for file in "$@"; do
    case $file in
      build-info) [ -f "$quembos_info" ] || missing+=("$quembos_info") ;;
      *) [ -f "$quembos_bin/$file" ] || missing+=("$quembos_bin/$file") ;;
    esac
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$quembos_installed" = 1 ]; then
      echo "$tool: the installation in $quembos_root is incomplete: no ${missing[*]}" >&2
    else
      echo "$tool: not built: ${missing[*]} (cmake --build $build)" >&2
    fi
    exit 3
  fi
}

# quembos_build_info KEY: a value the build recorded (version, commit, commit_time).
quembos_build_info() {
  sed -n "s/^$1=//p" "$quembos_info" | head -1
}

# quembos_commit_time: the time of the commit the tools were built from, in seconds. A checkout
# asks git, so that a commit made since the last build counts; an installed tree has only what
# its build recorded. Empty when neither knows.
quembos_commit_time() {
  if [ "$quembos_installed" = 0 ]; then
    git -C "$quembos_root" log -1 --format=%ct 2>/dev/null || true
  else
    quembos_build_info commit_time
  fi
}
