#!/usr/bin/env bash
# Sets up what is missing, builds every deliverable, installs the runnable
# result into dist/ and shows it at work under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
setup
build
install_dist
wine_prefix
start_xvfb
start_wineserver
cd "$DIST"
say "every DLL of dist/ loads in a bare Wine prefix"
wine corvexinfo.exe ./*.dll
say "a host array to a VARIANT and back, and a Range written with fit-to-shape"
wine varcon_demo.exe
say "a packed argument list, a Range of day numbers turned into dates, and the dumps of a value and a host array"
wine varcon_lists_demo.exe
say "the window plug-in through the host's plug-in runner: 5 points at 50 dB"
wine plxrun.exe taperx.dll 5 50
say "a sample COM component on varcon, registered in the Wine prefix and called from VBScript: demo.vbs"
wine regsvr32 /s "$(winepath -w "$DIST/corvexdemo.dll")"
demo_output=$(wine cscript //nologo demo.vbs | tr -d '\r')
printf '%s\n' "$demo_output"
# The script host reports no script error: a run that stopped early lacks
# the summary line.
case "$demo_output" in
  *"demo.vbs: "*" calls, "*) ;;
  *) say "demo.vbs stopped before its end"; exit 1 ;;
esac

say "a compiled graphics application: a Dolph-Chebyshev window plotted in a figure, saved as a picture, closed by a timed callback"
status=0
wine chebplot.exe 51 60 chebplot.png 2000 || status=$?
say "chebplot ended with exit code $status, the number of points it plotted; its picture: $DIST/chebplot.png"
[ "$status" -eq 51 ] || { say "chebplot should have ended with 51"; exit 1; }
