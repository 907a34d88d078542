#!/usr/bin/env bash
# The script-level soak: the calls of demo.vbs repeated COUNT times (default
# 10000) in one script host process, with the process's private bytes at the
# start and the end. Run after tools/test.sh has built everything. It
# registers the component in a Wine prefix of its own, removed at the end,
# so the project prefix keeps whatever is registered there.
#
#   bench/automation_soak.sh [COUNT]
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
export WINEPREFIX=$BUILD/wineprefix-soak
bash "$ROOT/tests/support/wine_prefix.sh" create "$WINEPREFIX" win32 >/dev/null
on_exit 'bash "$ROOT/tests/support/wine_prefix.sh" remove "$WINEPREFIX" >/dev/null'
wine regsvr32 /s "$(winepath -w "$BUILD/bin/corvexdemo.dll")"
time wine cscript //nologo "$(winepath -w "$ROOT/bench/automation_soak.vbs")" "${1:-10000}"
