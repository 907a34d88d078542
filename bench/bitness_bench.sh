#!/usr/bin/env bash
# The benchmarks of both builds from one run, side by side: each benchmark
# runs from build/bin in the 32-bit prefix and from build-x64/bin in the
# 64-bit prefix, one right after the other, and the two outputs are printed
# next to each other, line by line (32-bit left, 64-bit right).
#
#   bench/bitness_bench.sh [--quick]
#
# --quick passes --quick to the benchmarks that have it (fewer sizes and
# repeats). plv_bench needs an X display: a private Xvfb is started when
# DISPLAY is not set or does not answer. Both builds must exist (tools/test.sh
# or tools/main.sh makes them).
#
# Where the 64-bit types are larger (a VARIANT is 24 bytes instead of 16), a
# figure per element covers more bytes in the 64-bit build: the conversion
# benchmark's throughput is in bytes of double data, the same in both.
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
set +e
quick=""
[ "${1:-}" = --quick ] && quick=--quick

for f in "$BUILD/bin/varcon_bench.exe" "$BUILD64/bin/varcon_bench.exe"; do
  [ -f "$f" ] || { echo "missing $f: build both trees first (tools/test.sh)" >&2; exit 1; }
done
wine_prefix >/dev/null
x64 wine_prefix >/dev/null
start_xvfb quiet
start_wineserver
x64 start_wineserver

work=$(mktemp -d)
on_exit 'rm -rf "$work"'

# side NAME ARGS...: runs the benchmark in both builds and prints the two
# outputs side by side.
side() {
  local name=$1
  shift
  (cd "$BUILD/bin" && wine "$name.exe" "$@") </dev/null >"$work/32.txt" 2>&1
  (cd "$BUILD64/bin" && x64 wine "$name.exe" "$@") </dev/null >"$work/64.txt" 2>&1
  printf '==== %s %s\n' "$name" "$*"
  local width
  width=$(awk '{ if (length($0) > w) w = length($0) } END { print w + 2 }' "$work/32.txt")
  paste -d '\t' <(tr -d '\r' <"$work/32.txt" | awk -v w="$width" '{ printf "%-" w "s\n", $0 }') \
                <(tr -d '\r' <"$work/64.txt") | sed 's/\t/| /'
  echo
}

printf '%s\n\n' "32-bit build (build/bin, build/wineprefix) | 64-bit build (build-x64/bin, build-x64/wineprefix)"
side varcon_bench $quick
side varcon_dump_bench $quick
if [ -n "$quick" ]; then side taperx_bench 1; else side taperx_bench; fi
side plv_bench
