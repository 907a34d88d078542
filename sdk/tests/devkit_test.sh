#!/usr/bin/env bash
# The developer kit alone is enough to build a component: the kit is
# installed from this build into a folder outside the source tree, the
# sample component's sources are copied out of it and built against it with
# find_package(Corvex), and the component so built is deployed beside the
# run-time files, registered in a Wine prefix of its own and called from a
# script. Everything the test makes is removed at the end.
#
#   devkit_test.sh BUILD TOOLCHAIN-FILE ARCH(x86|x64)
set -uo pipefail
BUILD=$1
TOOLCHAIN=$2
ARCH=$3
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
case "$ARCH" in
  x86) winearch=win32; wine=wine ;;
  x64) winearch=win64; wine=/usr/lib/wine/wine64 ;;
  *) echo "usage: devkit_test.sh BUILD TOOLCHAIN-FILE x86|x64" >&2; exit 2 ;;
esac

WORK=$(mktemp -d /tmp/corvex-devkit.XXXXXX)
export WINEPREFIX=$WORK/wineprefix WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'bash "$ROOT/tests/support/wine_prefix.sh" remove "$WINEPREFIX" >/dev/null; rm -rf "$WORK"' EXIT

step() { printf '==> %s\n' "$1"; shift; "$@" || { echo "FAILED"; exit 1; }; }

# The kit and the files a component is deployed with, as a user receives them.
install_kit() {
  local component
  for component in Runtime HostStandIns DevKit; do
    cmake --install "$BUILD" --prefix "$WORK/kit" --component "$component" >/dev/null || return 1
  done
  cp -r "$WORK/kit/sdk/samples/corvexdemo" "$WORK/src"
}
step "installing the kit into $WORK/kit" install_kit

build_component() {
  # The user's own toolchain file: a copy, so that nothing of the source
  # tree is named.
  cp "$TOOLCHAIN" "$WORK/toolchain.cmake"
  cmake -S "$WORK/src" -B "$WORK/build" -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCorvex_DIR="$WORK/kit/sdk/cmake" >"$WORK/configure.log" 2>&1 || { cat "$WORK/configure.log"; return 1; }
  cmake --build "$WORK/build" -j 2 >"$WORK/build.log" 2>&1 || { tail -30 "$WORK/build.log"; return 1; }
  # Built from the kit alone: nothing of the source tree was read.
  ! grep -q "$ROOT" "$WORK/build/CMakeCache.txt" "$WORK/build.log" 2>/dev/null ||
    { echo "the build read the source tree"; grep -m3 "$ROOT" "$WORK/build/CMakeCache.txt"; return 1; }
}
step "building the sample component from the kit's sources with find_package(Corvex)" build_component

deploy() {
  mkdir -p "$WORK/app"
  cp "$WORK"/kit/*.dll "$WORK/build/corvexdemo.dll" "$ROOT/examples/scripts/demo.vbs" "$WORK/app/"
  bash "$ROOT/tests/support/wine_prefix.sh" create "$WINEPREFIX" "$winearch" >/dev/null &&
    (cd "$WORK/app" && $wine regsvr32 /s corvexdemo.dll </dev/null)
}
step "deploying it beside the run-time files and registering it" deploy

call_it() {
  local output
  output=$(cd "$WORK/app" && $wine cscript //nologo demo.vbs 2>/dev/null </dev/null | tr -d '\r')
  case "$output" in
    *"demo.vbs: "*" calls, 1 error caught"*) printf '%s\n' "$output" | tail -1 ;;
    *) printf '%s\n' "$output" | tail -5; return 1 ;;
  esac
}
step "calling it from a script" call_it
wineserver -k >/dev/null 2>&1
echo "the kit built a working component"
