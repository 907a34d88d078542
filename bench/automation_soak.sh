#!/usr/bin/env bash
# The script-level soak: the calls of demo.vbs repeated COUNT times (default
# 10000) in one script host process, with the process's private bytes at the
# start and the end. Run after tools/test.sh has built everything.
#
#   bench/automation_soak.sh [COUNT]
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
wine_prefix
start_wineserver
wine regsvr32 /s "$(winepath -w "$BUILD/bin/corvexdemo.dll")"
time wine cscript //nologo "$(winepath -w "$ROOT/bench/automation_soak.vbs")" "${1:-10000}"
