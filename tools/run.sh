#!/usr/bin/env bash
# Runs a Windows program of the project under Wine, the way the README's
# examples do. tools/run.sh --help says what it does.
HELP="usage: tools/run.sh [--x64] PROGRAM [ARGUMENTS...]

Runs the Windows program PROGRAM with its ARGUMENTS under Wine:

- in the project's Wine prefix, build/wineprefix of this checkout (32-bit;
  made when it is missing, which takes about ten seconds once), given to
  Wine as an absolute path, so it works from any folder;
- from the current folder: relative paths in PROGRAM and ARGUMENTS are read
  from where you are;
- with dist/ on Wine's program search path (WINEPATH), so that the programs
  and DLLs of dist/ are found by name from anywhere (plxrun.exe, taperx.dll,
  and what PROGRAM loads); a path such as build/bin/taperx_bench.exe runs
  that file;
- with Wine's own messages off (WINEDEBUG=-all);
- with an X display for programs that open windows: DISPLAY when it is set
  and answers (checked with xdpyinfo), else a private Xvfb that this script
  starts, with its output sent nowhere, and stops at the end.

Wine's background services are started first with their output sent
nowhere, and a Wine server that this script started is ended when the
program has ended, so nothing keeps the caller's output open:
\$(tools/run.sh ...) returns when the program ends. (A Wine server that was
already running for the prefix is left running.)

The exit status is the program's (as a shell sees it: modulo 256, so a
Windows status of -1 reads as 255).

Examples, from inside dist/:
  ../tools/run.sh plxrun.exe taperx.dll 64 100
  ../tools/run.sh chebplot.exe 101 80 w.png 500
  ../tools/run.sh regsvr32 /s corvexdemo.dll
  ../tools/run.sh cscript //nologo demo.vbs

With --x64, the 64-bit build instead: the 64-bit prefix
build-x64/wineprefix (made when it is missing), dist/x64/ on the search
path, and Wine's 64-bit loader, so that regsvr32 and cscript are the 64-bit
ones (a 64-bit script host loads the 64-bit component in process and
reaches a 32-bit one through the platform's surrogate, dllhost.exe, which
never ends by itself: end the prefix's server afterwards with
WINEPREFIX=\$PWD/build-x64/wineprefix wineserver -k, and send the output of
such a script to a file, not a pipe). From inside dist/x64/:
  ../../tools/run.sh --x64 regsvr32 /s corvexdemo.dll
  ../../tools/run.sh --x64 cscript //nologo demo.vbs
  ../../tools/run.sh --x64 varcon_demo.exe

The project prefix is the one tools/main.sh registers the sample component
in; the tests use prefixes of their own and leave it as it is."

x64=""
if [ "${1:-}" = --x64 ]; then
  x64=yes
  shift
fi

case "${1:-}" in
  -h|--help) printf '%s\n' "$HELP"; exit 0 ;;
  "") printf '%s\n' "$HELP" >&2; exit 2 ;;
esac

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
set +e
loader=wine
if [ -n "$x64" ]; then
  export WINEPREFIX=$WINEPREFIX64 WINEARCH=win64
  DIST=$DIST64
  loader=$WINE64
fi
# This script's own words go to standard error: standard output is the
# program's.
say() { printf 'run.sh: %s\n' "$*" >&2; }

if ! command -v wine >/dev/null 2>&1; then
  say "Wine is not installed: run tools/main.sh first (it installs what is missing and builds dist/)"
  exit 2
fi
[ -d "$DIST" ] || say "there is no $DIST yet: tools/main.sh builds and installs it"

wine_prefix >&2
export WINEPATH="Z:${DIST//\//\\}${WINEPATH:+;$WINEPATH}"

start_xvfb quiet >&2
start_wineserver

"$loader" "$@"
