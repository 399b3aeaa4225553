# Sourced by the test scripts that run Windows programs under the Japanese code page 932: Wine
# takes the ANSI code page from the Unix locale, so they run under ja_JP.UTF-8. The locale's
# definition comes from Debian's locales package (scripts/setup.sh); compiled into the build
# folder it needs no root and leaves the system's locales alone.

# quembos_japanese_locale BUILD: makes the locale in BUILD/locale once (hand that folder to
# Wine as LOCPATH); tests that start at once make it one after the other. Returns 1 and says
# why on standard output when the locale cannot be made.
quembos_japanese_locale() {
  local locales="$1/locale"
  mkdir -p "$locales"
  (
    flock 7
    if [ ! -f "$locales/ja_JP.UTF-8/LC_CTYPE" ]; then
      localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" >"$1/localedef.log" 2>&1
    fi
  ) 7>"$locales/.lock"
  if [ "$(LOCPATH=$locales LC_ALL=ja_JP.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ] ||
    LOCPATH=$locales LC_ALL=ja_JP.UTF-8 locale 2>&1 >/dev/null | grep -q .; then
    echo "the locale ja_JP.UTF-8 cannot be made (localedef -i ja_JP -f UTF-8; is Debian's"
    echo "locales package installed? scripts/setup.sh installs it):"
    sed 's/^/  /' "$1/localedef.log" 2>/dev/null | head -5
    return 1
  fi
}
