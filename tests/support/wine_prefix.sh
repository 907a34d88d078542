#!/usr/bin/env bash
# A Wine prefix of a test's own, for tests that change what a prefix holds
# (registering and unregistering components): they then never touch the
# project prefix that users run the sample scripts in.
#
#   wine_prefix.sh create PREFIX ARCH   makes PREFIX anew (ARCH win32 or win64)
#                                       and leaves its wineserver running
#   wine_prefix.sh remove PREFIX        ends its wineserver and removes it
#
# Run by CTest as the setup and clean-up of a test fixture.
set -uo pipefail

action=${1:-}
prefix=${2:-}
arch=${3:-win32}
case "$prefix" in
  /*) ;;
  *) echo "usage: wine_prefix.sh create|remove ABSOLUTE-PREFIX [win32|win64]" >&2; exit 2 ;;
esac
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

case "$action" in
  create)
    if [ -d "$prefix" ]; then
      wineserver -k >/dev/null 2>&1
      rm -rf "$prefix"
    fi
    mkdir -p "$prefix"
    timeout 600 wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
    [ -f "$prefix/system.reg" ] || { echo "wineboot did not make $prefix" >&2; exit 1; }
    # One server for the tests of the fixture; the first program also starts
    # Wine's background services, which keep the output they inherit open:
    # they get none.
    wineserver -p >/dev/null 2>&1 </dev/null
    wine cmd /c exit >/dev/null 2>&1 </dev/null
    # A crashing program must not wait in the debugger with the test's
    # output held open.
    wine reg add 'HKCU\Software\Wine\DllOverrides' /v winedbg.exe /d "" /f >/dev/null 2>&1 </dev/null
    echo "made the Wine prefix $prefix ($arch)"
    ;;
  remove)
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    rm -rf "$prefix"
    echo "removed the Wine prefix $prefix"
    ;;
  *)
    echo "usage: wine_prefix.sh create|remove ABSOLUTE-PREFIX [win32|win64]" >&2
    exit 2
    ;;
esac
