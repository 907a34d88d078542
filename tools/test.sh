#!/usr/bin/env bash
# Sets up what is missing, builds everything for 32-bit and for 64-bit
# Windows and runs the whole test suite of each build under Wine (the
# 64-bit build's with the tests across bitness).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
setup
build
x64 build
wine_prefix
x64 wine_prefix
start_xvfb
start_wineserver
x64 start_wineserver
status=0
say "running the tests of the 32-bit build"
(cd "$BUILD" && ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@") || status=1
say "running the tests of the 64-bit build, and the tests across bitness"
(cd "$BUILD64" && ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@") || status=1
exit "$status"
