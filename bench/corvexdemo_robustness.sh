#!/usr/bin/env bash
# The component's robustness run: COUNT (default 100000) random hostile calls
# to every member of every class of corvexdemo.dll through IDispatch,
# counting crashes, hangs, leaks, results and outputs a script cannot read,
# puArgErr left unset and answers that break the contract of Invoke, with
# the growth of the process's private bytes. Run after tools/test.sh has
# built everything.
#
#   bench/corvexdemo_robustness.sh [COUNT [SEED [FIRST]]]
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
wine_prefix
start_wineserver
cd "$BUILD/bin"
# The platform's string cache would keep freed strings, counted as leaked.
OANOCACHE=1 wine corvexdemo_robustness.exe "${@:-100000}"
