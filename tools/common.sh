# Shared by the README's two commands: install what is missing, build, and
# prepare the Wine prefix everything runs in.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${CORVEX_BUILD:-$ROOT/build}
DIST=${CORVEX_DIST:-$ROOT/dist}
export WINEPREFIX=$BUILD/wineprefix
# A purely 32-bit prefix: its script host (cscript) and regsvr32 are the
# 32-bit programs that load the 32-bit COM components, also on machines
# where the 64-bit Wine is installed as well.
export WINEARCH=win32
export WINEDEBUG=-all
# No offer to install Wine's .NET or HTML add-ons when the prefix is made:
# with a display that offer is a dialog that waits for ever.
export WINEDLLOVERRIDES="mscoree,mshtml="

# mingw-w64-tools gives widl, libwine-dev the IDL files it reads (the i386
# package, which goes with the wine32 already installed).
PACKAGES="cmake make g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386 libwine-dev:i386 googletest xvfb xauth"

say() { printf '==> %s\n' "$*"; }

# Clean-up steps run when the script ends, last registered first.
EXIT_STEPS=""
on_exit() {
  EXIT_STEPS="$1; $EXIT_STEPS"
  trap 'eval "$EXIT_STEPS"' EXIT
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@"; fi
}

missing_packages() {
  local p missing=""
  for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
  done
  printf '%s' "$missing"
}

setup() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  say "installing:$missing"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # shellcheck disable=SC2086
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing </dev/null
}

build() {
  say "building in $BUILD"
  cmake --no-warn-unused-cli -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j "$(nproc)"
}

install_dist() {
  say "installing into $DIST"
  rm -rf "$DIST"
  cmake --install "$BUILD" --prefix "$DIST" >/dev/null
}

wine_prefix() {
  # A prefix made by an earlier run before the prefix became 32-bit is a
  # 64-bit one (its registry says "#arch=win64"): Wine cannot turn it into
  # a 32-bit prefix, so it is made anew.
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -q '^#arch=win32' "$WINEPREFIX/system.reg"; then
    say "replacing the 64-bit Wine prefix $WINEPREFIX by a 32-bit one"
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    timeout 600 wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w
  fi
}

# One wineserver for the whole run: every Wine start then costs half a
# second instead of several.
#
# The first Wine program of a server also starts Wine's own background
# services (services.exe, winedevice.exe, ...), which inherit that program's
# output and keep it open until the server ends. Were that program a test,
# CTest would wait on its output until the test's time-out. So a program with
# its output sent nowhere starts them first.
start_wineserver() {
  wineserver -p >/dev/null 2>&1 </dev/null || true  # one may already run for this prefix
  on_exit 'wineserver -k >/dev/null 2>&1 || true'
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

# Real top-level windows need an X display. Without one, a private Xvfb is
# started on the first free display number (-displayfd lets the server pick
# it, so runs side by side never collide) and stopped when the script ends.
start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local fifo number
  fifo=$(mktemp -u) && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 </dev/null &
  XVFB_PID=$!
  on_exit 'kill "$XVFB_PID" 2>/dev/null || true'
  read -r -t 30 number <"$fifo" || number=""
  rm -f "$fifo"
  if [ -z "$number" ]; then
    say "Xvfb did not start; tests that open windows will fail"
    return 0
  fi
  export DISPLAY=":$number"
}
