#!/usr/bin/env bash
# The robustness run: COUNT (default 1000000) random and malformed VARIANTs
# and host arrays through every conversion, list, date and dump export of
# varcon, counting crashes, leaked host arrays, leaked task-allocator blocks,
# unbalanced references and SAFEARRAYs left locked. Run after tools/test.sh
# has built everything.
#
#   bench/varcon_robustness.sh [COUNT [SEED [FIRST]]]
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
wine_prefix
start_wineserver
cd "$BUILD/bin"
# The platform's string cache would keep freed strings, counted as leaked.
OANOCACHE=1 wine varcon_robustness.exe "${1:-1000000}" "${2:-20261213}" ${3:+"$3"}
