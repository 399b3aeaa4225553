# Sourced by the scripts that run Windows programs: a private 32-bit Wine prefix and a
# persistent wineserver. Services that Wine starts inherit standard streams, so everything
# Wine starts here gets /dev/null for all three, or a waiting caller never sees EOF.

# Wine takes the ANSI code page from the Unix locale and writes file names in its character
# map: under a locale that is not UTF-8 (C or POSIX, as a bare cron or CI environment has)
# a name with a byte above 0x7F cannot be made at all. Such a caller gets C.UTF-8, the same
# code page 1252 with names that Wine can write; any UTF-8 locale is left as it is.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi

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

# quembos_wine_arch_is VARIANT PREFIX: the prefix is of the kind the variant asks for; a 64-bit
# one has the folder of the 32-bit system DLLs that WoW64 loads. Says why not on stdout.
quembos_wine_arch_is() {
  case $1 in *-64) ;; *) return 0 ;; esac
  [ -d "$2/drive_c/windows/syswow64" ] && return 0
  echo "$1: $2 is no 64-bit prefix (it has no windows\\syswow64)"
  return 1
}

# quembos_wine_prefix DIR [managed]: the prefix, made when missing: 32-bit unless
# QUEMBOS_WINEARCH says win64. Without "managed", windows are left to Wine itself, not to a
# window manager; under Xvfb (which has none) each dialog then closes at once instead of after
# a wait of about two seconds.
quembos_wine_prefix() {
  export WINEPREFIX="$1"
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No Mono or Gecko installers, no desktop menu entries.
  export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d"
  # A prefix that exists is what it was made: Wine refuses one named with another WINEARCH.
  unset WINEARCH
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    export WINEARCH="${QUEMBOS_WINEARCH:-win32}"
    wineboot -i </dev/null >/dev/null 2>&1
    # A crash must fail a test, not open a dialog that waits for a click under Xvfb.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1
    if [ "${2:-}" != managed ]; then
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        </dev/null >/dev/null 2>&1
    fi
    wineserver -w
  fi
}

quembos_wine_start() {
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may already serve this prefix
  wine wineboot </dev/null >/dev/null 2>&1
}

quembos_wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
