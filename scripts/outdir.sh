# Sourced by every script that clears or replaces a folder. A tool removes only what it made
# itself: a folder it writes into must be new, empty, or one it marked on an earlier run, and it
# must not hold a folder that no tool may ever clear (the author's product, this checkout, the
# home folder). What a refusal says is one line on stderr; the functions return 2 then, the
# exit code of a refused folder.
#
#   quembos_outdir_guard TOOL DIR [LABEL PATH]...
#       refuses DIR when it is, or holds, one of the folders that must never be cleared: those
#       of quembos_outdir_protected and each PATH given (LABEL names it in the refusal)
#   quembos_outdir_take [--adopt "NAME..."] TOOL DIR [LABEL PATH]...
#       the guard, then takes DIR when it holds TOOL's marker, is empty or does not exist (made
#       and marked); --adopt also takes a folder that holds nothing but those names, which is
#       how a tool's own default folder from before the marker looks
#   quembos_outdir_clear TOOL DIR NAME...
#       removes DIR/NAME for each NAME, only in a folder with TOOL's marker
#   quembos_outdir_mktemp TOOL TEMPLATE    a new marked folder (mktemp -d), its path on stdout
#   quembos_outdir_remove TOOL DIR         removes DIR whole, only when it has TOOL's marker
# Paths are taken with links resolved: a marked folder reached through a link is the same
# folder, and a link to the home folder is the home folder.

quembos_outdir_marker=.quembos-output
quembos_outdir_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)

# The folders that no tool ever clears, whatever it is asked, as LABEL PATH pairs.
# An installed tree (scripts/paths.sh tells) is the installed quembos, with its command beside
# it in PREFIX/bin, rather than a checkout.
quembos_outdir_protected() {
  if [ "${quembos_installed:-0}" = 1 ]; then
    quembos_outdir_protected=("the installed quembos" "$quembos_outdir_checkout"
      "the installed quembos" "$(dirname "$(dirname "$quembos_outdir_checkout")")/bin/quembos")
  else
    quembos_outdir_protected=("this checkout" "$quembos_outdir_checkout")
  fi
  [ -z "${HOME:-}" ] || quembos_outdir_protected+=("the home folder" "$HOME")
}

quembos_outdir_refuse() {
  echo "$1: refused, $2" >&2
  return 2
}

quembos_outdir_guard() {
  local tool=$1 dir protected top
  dir=$(realpath -m -- "$2")
  top=${dir%/}/
  shift 2
  quembos_outdir_protected
  set -- "${quembos_outdir_protected[@]}" "$@"
  while [ $# -ge 2 ]; do
    protected=$(realpath -m -- "$2")
    if [ "$protected" = "$dir" ]; then
      quembos_outdir_refuse "$tool" "the output folder $dir is $1: give the output a folder of its own"
      return
    fi
    case "$protected/" in
      "$top"*)
        quembos_outdir_refuse "$tool" "the output folder $dir holds $1 $protected: give the output a folder of its own"
        return
        ;;
    esac
    shift 2
  done
}

# quembos_outdir_marked TOOL DIR: DIR's marker is a regular file (not a link) that names TOOL.
quembos_outdir_marked() {
  local marker="$2/$quembos_outdir_marker" first
  [ -f "$marker" ] && [ ! -L "$marker" ] || return 1
  IFS= read -r first <"$marker" || [ -n "$first" ] || return 1
  [ "$first" = "quembos $1" ]
}

quembos_outdir_mark() {
  # noclobber: a marker that another run wrote meanwhile is kept, and a link is never followed.
  (
    set -C
    printf 'quembos %s\n%s\n' "$1" "This is the output folder of quembos $1, made by it: each run replaces what an
earlier run wrote here, and nothing else. Without this file no tool clears the folder." \
      >"$2/$quembos_outdir_marker"
  ) 2>/dev/null || quembos_outdir_marked "$1" "$2"
}

quembos_outdir_take() {
  local adopt="" tool dir entries first owner name
  if [ "${1:-}" = --adopt ]; then
    adopt=$2
    shift 2
  fi
  tool=$1
  dir=$(realpath -m -- "$2")
  quembos_outdir_guard "$@" || return
  if [ -e "$dir" ] && [ ! -d "$dir" ]; then
    quembos_outdir_refuse "$tool" "the output folder $dir is a file"
    return
  fi
  if [ -d "$dir" ]; then
    quembos_outdir_marked "$tool" "$dir" && return 0
    if ! entries=$(cd "$dir" && find . -mindepth 1 -maxdepth 1 -printf '%P\n'); then
      quembos_outdir_refuse "$tool" "the output folder $dir cannot be read"
      return
    fi
    if [ -n "$entries" ] && [ -n "$adopt" ]; then
      # Anything but the names the tool itself writes there is someone else's.
      for name in $adopt; do
        entries=$(printf '%s\n' "$entries" | grep -vxF -- "$name")
      done
    fi
    if [ -n "$entries" ]; then
      owner=""
      if [ -f "$dir/$quembos_outdir_marker" ] && [ ! -L "$dir/$quembos_outdir_marker" ]; then
        IFS= read -r first <"$dir/$quembos_outdir_marker" || true
        case $first in "quembos "?*) owner=${first#quembos } ;; esac
      fi
      if [ -n "$owner" ]; then
        quembos_outdir_refuse "$tool" "the output folder $dir is the output of quembos $owner, not of $tool: give $tool a folder of its own"
      else
        quembos_outdir_refuse "$tool" "the output folder $dir holds files that $tool did not make (it has no $quembos_outdir_marker of $tool's): give an empty or new folder"
      fi
      return
    fi
  elif ! mkdir -p -- "$dir" 2>/dev/null; then
    quembos_outdir_refuse "$tool" "the output folder $dir cannot be made"
    return
  fi
  quembos_outdir_mark "$tool" "$dir" ||
    quembos_outdir_refuse "$tool" "the output folder $dir cannot be marked as $tool's"
}

quembos_outdir_clear() {
  local tool=$1 dir=$2 name
  shift 2
  quembos_outdir_marked "$tool" "$dir" ||
    { quembos_outdir_refuse "$tool" "$dir is not $tool's output folder: nothing removed"; return; }
  for name in "$@"; do
    case $name in
      "" | . | .. | */* | "$quembos_outdir_marker")
        quembos_outdir_refuse "$tool" "$name is not a name in $dir"
        return
        ;;
    esac
    rm -rf -- "${dir:?}/$name"
  done
}

quembos_outdir_mktemp() {
  local dir
  dir=$(mktemp -d -- "$2") || return 3
  quembos_outdir_mark "$1" "$dir" || return 3
  printf '%s\n' "$dir"
}

quembos_outdir_remove() {
  if quembos_outdir_marked "$1" "$2"; then
    rm -rf -- "$2"
  else
    quembos_outdir_refuse "$1" "$2 is not a folder that $1 made: left as it is"
  fi
}
