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
# x11-utils gives xdpyinfo, which tells whether a given X display answers;
# libz-mingw-w64-dev the compressor the picture writer links statically;
# wixl builds the installer packages, msitools reads them back.
PACKAGES="cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools wine wine32:i386 wine64
          libwine-dev:i386 googletest xvfb xauth
          x11-utils libz-mingw-w64-dev wixl msitools"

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

# build [TARGET...]: configures the build tree and builds the targets named,
# or everything (tests included) when none is named. Under x64 (below) it is
# the 64-bit tree, whose package and tests across bitness use the 32-bit
# tree as well.
build() {
  say "building in $BUILD${1:+ (${*})}"
  local toolchain=mingw-i686.cmake options=()
  if [ "$WINEARCH" = win64 ]; then
    toolchain=mingw-x86_64.cmake
    options=(-DCORVEX_WIN32_BUILD="$BUILD32")
  fi
  cmake --no-warn-unused-cli -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$toolchain" \
        -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
  local targets=() t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$BUILD" -j "$(nproc)" "${targets[@]}"
}

# install_dist [COMPONENT:FOLDER ...]: installs the runnable result of the
# build, by default every install component into $DIST, else each
# component named into its folder. Only the files the build installs there
# are replaced: CMake's install manifests list them. A file that the
# previous installation put there and this one no longer installs is
# removed (with its folder, once empty); everything else, a user's own
# files among them, stays.
install_dist() {
  local previous="$BUILD/dist-manifest.txt" current="" pair component folder folders=()
  [ $# -gt 0 ] || set -- ":$DIST"
  for pair in "$@"; do
    component=${pair%%:*}
    folder=${pair#*:}
    folders+=("$folder")
    if [ -n "$component" ]; then
      say "installing $component into $folder"
      cmake --install "$BUILD" --prefix "$folder" --component "$component" >/dev/null
      current+=$(cat "$BUILD/install_manifest_$component.txt")$'\n'
    else
      say "installing into $folder"
      cmake --install "$BUILD" --prefix "$folder" >/dev/null
      current+=$(cat "$BUILD/install_manifest.txt")$'\n'
    fi
  done
  current=$(printf '%s' "$current" | sed '/^$/d' | sort -u)
  if [ -f "$previous" ]; then
    local gone top
    while IFS= read -r gone; do
      top=""
      for folder in "${folders[@]}"; do
        case "$gone" in "$folder"/*) top=$folder ;; esac
      done
      [ -n "$top" ] || continue
      rm -f "$gone"
      folder=$(dirname "$gone")
      while [ "$folder" != "$top" ] && rmdir "$folder" 2>/dev/null; do folder=$(dirname "$folder"); done
    done < <(comm -23 <(sort -u "$previous") <(printf '%s\n' "$current"))
  fi
  printf '%s\n' "$current" >"$previous"
}

# Makes the prefix WINEPREFIX of the kind WINEARCH when it is missing.
wine_prefix() {
  # A prefix of the other kind (an earlier run made build/wineprefix before
  # it became 32-bit: its registry says "#arch=win64") cannot be turned
  # into this one, so it is made anew.
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -q "^#arch=$WINEARCH" "$WINEPREFIX/system.reg"; then
    say "replacing the Wine prefix $WINEPREFIX by a $WINEARCH one"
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
# second instead of several. A server this script starts is ended when the
# script ends; one that was already running for the prefix is left alone.
#
# The first Wine program of a server also starts Wine's own background
# services (services.exe, winedevice.exe, the desktop process, ...), which
# inherit that program's output and keep it open until the server ends.
# Were that program a test, CTest would wait on its output until the test's
# time-out. So a program with its output sent nowhere starts them first.
# The desktop process takes the X display it finds then: start_xvfb comes
# first.
start_wineserver() {
  if wineserver -p >/dev/null 2>&1 </dev/null; then
    on_exit "WINEPREFIX='$WINEPREFIX' wineserver -k >/dev/null 2>&1 || true"
  fi
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  # A private display has no window manager. Wine waits up to two seconds
  # for one whenever a managed top-level window is hidden or destroyed, so
  # windows are made unmanaged there: they then open and close at once.
  if [ -n "${XVFB_PID:-}" ] && ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
  fi
}

# Real top-level windows need an X display. Without one that answers (none
# given, or one that is gone), a private Xvfb is started on the first free
# display number (-displayfd lets the server pick it, so runs side by side
# never collide) and stopped when the script ends.
display_answers() {
  [ -n "${DISPLAY:-}" ] && timeout 10 xdpyinfo >/dev/null 2>&1 </dev/null
}

# start_xvfb [quiet]: quiet says nothing unless something fails.
start_xvfb() {
  local quiet=${1:-}
  if [ -n "${DISPLAY:-}" ]; then
    if display_answers; then
      [ -n "$quiet" ] || say "using the X display $DISPLAY"
      return 0
    fi
    say "the X display DISPLAY=$DISPLAY does not answer; starting a private one"
  fi
  local fifo number
  fifo=$(mktemp -u) && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 </dev/null &
  XVFB_PID=$!
  on_exit 'kill "$XVFB_PID" 2>/dev/null || true'
  read -r -t 30 number <"$fifo" || number=""
  rm -f "$fifo"
  if [ -z "$number" ]; then
    say "Xvfb did not start; programs that open windows will fail"
    return 0
  fi
  export DISPLAY=":$number"
  [ -n "$quiet" ] || say "started a private X display (Xvfb) as DISPLAY=$DISPLAY"
}

# ---- the 64-bit build ----
#
# The same system for 64-bit Windows (PE32+), built and tested beside the
# 32-bit one: its build tree is build-x64/, it installs into dist/x64/ and
# runs in build-x64/wineprefix, a 64-bit prefix (build/wineprefix stays the
# 32-bit project prefix). Debian's wine command starts the 32-bit regsvr32
# and cscript also in a 64-bit prefix; the 64-bit ones go through the
# 64-bit loader, WINE64.
BUILD32=$BUILD
BUILD64=${CORVEX_BUILD64:-$ROOT/build-x64}
DIST64=$DIST/x64
WINEPREFIX64=$BUILD64/wineprefix
WINE64=/usr/lib/wine/wine64

# x64 COMMAND [ARGUMENTS...]: runs a command or a function of this file
# with the 64-bit prefix, BUILD, DIST and WINEPREFIX being the 64-bit ones.
x64() {
  BUILD=$BUILD64 DIST=$DIST64 WINEPREFIX=$WINEPREFIX64 WINEARCH=win64 "$@"
}
