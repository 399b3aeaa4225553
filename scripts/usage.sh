# Sourced by the author's tools: their usage and help texts live in scripts/help/NAME.txt, the
# one source of the --help texts and the manual page. The synopsis is the text up to its first
# blank line.
quembos_help_file() { printf '%s/help/%s.txt' "$(dirname "${BASH_SOURCE[0]}")" "$1"; }

# quembos_help NAME: the whole text on stdout, exit 0.
quembos_help() {
  cat "$(quembos_help_file "$1")"
  exit 0
}

# quembos_usage NAME [PROBLEM]: the problem, if any, and the synopsis on stderr, exit 2.
quembos_usage() {
  [ -z "${2:-}" ] || echo "$1: $2" >&2
  sed '/^$/q' "$(quembos_help_file "$1")" | sed '/^$/d' >&2
  exit 2
}
